// The search worker: the index over every stored topic, fed from the account's store.
import { SearchHost } from "./searchHost";
import type { FromWorker, ToWorker } from "./searchProtocol";
import { openStoreSource } from "./storeReader";

const host = new SearchHost((message: FromWorker) => self.postMessage(message), openStoreSource);
self.onmessage = (event: MessageEvent<ToWorker>) => host.receive(event.data);
