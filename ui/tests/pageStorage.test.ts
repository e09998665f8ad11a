// The page's storage at its quota (jsdom's: 5,000,000 code units): the sign-in always finds room
// unless what fills the storage is not an account's record, and then says so and keeps nothing.
import { describe, expect, it } from "vitest";
import { storeSignIn } from "../api/tokenStorage";
import { dropOtherAccounts, OTHER_ACCOUNTS_BUDGET, StorageFullError, writeStored } from "../base/pageStorage";

const QUOTA = 5_000_000;
const user = (id: number) => ({ id, name: `User ${id}`, email: `u${id}@example.com` });
const keys = () => Object.keys(localStorage).sort();

/** Stores `sizes` (key to characters) and fills what is left but `spare` characters with "filler". */
function fill(sizes: Record<string, number>, spare = 10, filler = "other") {
  let used = 0;
  for (const [key, size] of Object.entries(sizes)) {
    localStorage.setItem(key, "x".repeat(size));
    used += key.length + size;
  }
  localStorage.setItem(filler, "y".repeat(QUOTA - used - filler.length - spare));
}

describe("the stored sign-in at the storage's quota", () => {
  it.each([
    ["another account's alerts fill it: they go", { "alerts:1": 4_000_000 }, "alerts:9", ["alerts:1"]],
    ["two other accounts' alerts: both go, the signing-in account's own stays", { "alerts:1": 2_000_000, "alerts:2": 1_500_000, "alerts:7": 500_000 }, "alerts:9", ["alerts:1", "alerts:2"]],
  ])("%s", (_case, records, filler, gone) => {
    fill(records, 10, filler);
    storeSignIn("tok", user(7));
    expect(localStorage.getItem("token")).toBe("tok");
    expect(JSON.parse(localStorage.getItem("user")!)).toEqual(user(7));
    for (const key of gone) expect(localStorage.getItem(key)).toBeNull();
    if ("alerts:7" in records) expect(localStorage.getItem("alerts:7")).not.toBeNull();
  });

  it("the account's own alerts are the last resort", () => {
    fill({ "alerts:7": 1_000_000 }, 10, "settings");
    storeSignIn("tok", user(7));
    expect(keys()).toEqual(["settings", "token", "user"]);
  });

  it("storage full of what no account owns: a StorageFullError, and neither key is left", () => {
    localStorage.setItem("token", "old");
    fill({}, 30, "settings");
    expect(() => storeSignIn("a-longer-token-than-fits-here", user(7))).toThrow(StorageFullError);
    expect(keys()).toEqual(["settings"]);
  });
});

describe("records of accounts not signed in", () => {
  it("are kept within their budget after a sign-in, the largest going first", () => {
    localStorage.setItem("alerts:1", "x".repeat(OTHER_ACCOUNTS_BUDGET - 100_000));
    localStorage.setItem("alerts:2", "x".repeat(200_000));
    localStorage.setItem("alerts:3", "x".repeat(50_000));
    localStorage.setItem("alerts:7", "x".repeat(2_000_000));
    storeSignIn("tok", user(7));
    expect(keys()).toEqual(["alerts:2", "alerts:3", "alerts:7", "token", "user"]);
  });

  it("make room for the signed-in account's record; what still does not fit is refused by name", () => {
    fill({ "alerts:1": 1_000_000 }, 10, "settings");
    writeStored("alerts:7", "z".repeat(900_000), "7", "the alerts");
    expect(localStorage.getItem("alerts:1")).toBeNull();
    expect(() => writeStored("alerts:7", "z".repeat(1_500_000), "7", "the alerts")).toThrow("the alerts could not be kept");
    // A refused write leaves the record as it was; the sign-in's keys are never dropped to make room.
    expect(localStorage.getItem("alerts:7")).toHaveLength(900_000);
    expect(dropOtherAccounts("7")).toBe(0);
  });
});
