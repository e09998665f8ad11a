// The release storage, a host of its own (not the service): the latest release's manifest that
// the download page reads.

/** The manifest is a few hundred bytes; anything past this is not one. */
const MANIFEST_LIMIT = 64 * 1024;

/** The JSON of the manifest at `url`, read no further than its limit. */
export async function fetchReleaseManifest(url: string, signal?: AbortSignal): Promise<unknown> {
  const response = await fetch(url, { cache: "no-store", signal });
  if (!response.ok) throw new Error(`the release storage answered ${response.status}`);
  const reader = response.body?.getReader();
  if (!reader) throw new Error("the release storage sent no manifest");
  const decoder = new TextDecoder();
  let text = "";
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > MANIFEST_LIMIT) {
      await reader.cancel();
      throw new Error("the release manifest is too large");
    }
    text += decoder.decode(value, { stream: true });
  }
  return JSON.parse(text + decoder.decode());
}
