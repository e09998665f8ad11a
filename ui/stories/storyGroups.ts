// Items that tell the same story, found by their titles: each title becomes a set of word
// features (lower case, accents and punctuation gone, common words dropped, plurals and tenses cut
// back), MinHash signatures banded for locality-sensitive hashing give the pairs worth comparing,
// and a pair whose word sets overlap enough (Jaccard) joins one story. Linear in the items: 10,000
// titles are grouped in tens of milliseconds.

/** Hash functions in a signature, as BANDS bands of ROWS rows. */
const BANDS = 20;
const ROWS = 2;
const HASHES = BANDS * ROWS;
/** Two titles tell the same story when their word sets share at least this part (Jaccard). */
export const SAME_STORY = 0.4;
/** Titles of one bucket compared with the others at most (unrelated stories alike in a band are rare). */
const BUCKET_LIMIT = 64;
/** A title with fewer features than this joins no story (too little to tell by). */
const FEWEST_FEATURES = 3;

const STOP_WORDS = new Set(
  (
    "a an and are as at be been but by for from has have in into is it its of on or over than that the their this to " +
    "under up was were will with after amid new news says said say report reports update analysis live latest more " +
    "first second third its what why how who"
  ).split(" "),
);

const isDigit = (code: number) => code >= 48 && code <= 57;

function hasDigit(word: string): boolean {
  for (let i = 0; i < word.length; i++) if (isDigit(word.charCodeAt(i))) return true;
  return false;
}

/** Cuts a word back to a common stem: "holds", "holding", "held" stay close enough for titles. */
function stem(word: string): string {
  if (word.length <= 4 || isDigit(word.charCodeAt(0))) return word;
  for (const suffix of ["ing", "ies", "ed", "es", "s"]) {
    if (word.endsWith(suffix) && word.length - suffix.length >= 4) return suffix === "ies" ? `${word.slice(0, -3)}y` : word.slice(0, -suffix.length);
  }
  return word;
}

/** A site's name after the title ("… - Harbor Ledger", "… | Reuters") says nothing of the story. */
const SITE_SUFFIX = /\s+[|–—-]\s+[^|–—-]{1,40}$/u;

/** The title's word features, without repeats. */
export function titleFeatures(title: string): string[] {
  const bare = title.replace(SITE_SUFFIX, "").toLowerCase();
  // Most titles are plain ASCII: they need no normalising, and a simpler pattern finds their words.
  const words = /^[\x00-\x7f]*$/.test(bare)
    ? bare.match(/[a-z0-9]+(?:[.,]\d+)?%?(?:-[a-z0-9]+)*/g)
    : bare
        .normalize("NFKD")
        .replace(/\p{M}+/gu, "")
        .match(/[\p{L}\p{N}]+(?:[.,]\d+)?%?(?:-[\p{L}\p{N}]+)*/gu);
  const features = new Set<string>();
  const add = (word: string) => {
    if (!STOP_WORDS.has(word)) features.add(stem(word));
  };
  for (const word of words ?? []) {
    // A hyphenated name with a figure in it ("Corvane-2", "72-qubit") is one feature; other
    // hyphenated words ("two-year") are their parts.
    if (!word.includes("-")) add(word);
    else if (hasDigit(word)) features.add(word);
    else for (const part of word.split("-")) add(part);
  }
  return [...features];
}

/** FNV-1a of a string, cut to 30 bits: small integers, which sets and arrays hold unboxed. */
function hashText(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash & 0x3fffffff;
}

/** A 32-bit mix (murmur3's finaliser): spreads nearby values apart. */
function mix(value: number): number {
  let h = value;
  h = Math.imul(h ^ (h >>> 16), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return (h ^ (h >>> 16)) >>> 0;
}

const SEEDS = Array.from({ length: HASHES }, (_, i) => mix(i * 0x9e3779b9 + 1));

/** The MinHash signature of a feature set, into `values`: for each seeded hash, the least value over the features. */
function signature(hashes: readonly number[], values: Uint32Array): Uint32Array {
  values.fill(0xffffffff);
  for (const base of hashes) {
    for (let i = 0; i < HASHES; i++) {
      const value = mix(base ^ SEEDS[i]);
      if (value < values[i]) values[i] = value;
    }
  }
  return values;
}

function jaccard(a: ReadonlySet<number>, b: readonly number[]): number {
  let shared = 0;
  for (const value of b) if (a.has(value)) shared++;
  return shared / (a.size + b.length - shared);
}

/**
 * Whether two titles tell one story: their words overlap enough, and when both give figures
 * ("3.25%", "round 7", "2027") they share one (a hold at 3.25% and a cut to 3.00% are two stories).
 */
function sameStory(a: Features, b: Features): boolean {
  return figuresAgree(a, b) && jaccard(a.set, b.list) >= SAME_STORY;
}

/** Figures of two titles agree: when both give some they share one, and numbers a number. */
function figuresAgree(a: Features, b: Features): boolean {
  const shares = (list: readonly number[]) => list.some((figure) => a.set.has(figure));
  if (a.figures.length > 0 && b.figures.length > 0 && !shares(b.figures)) return false;
  // Numbers themselves must meet too: "window 1" and "window 2" of one rocket are two events.
  return a.numbers.length === 0 || b.numbers.length === 0 || shares(b.numbers);
}

interface Features {
  list: number[];
  set: Set<number>;
  /** The hashes of the features that hold a figure ("3.25%", "2027", "Lumen-3"). */
  figures: number[];
  /** Of those, the numbers ("3.25%", "2027"). */
  numbers: number[];
}

function featuresOf(title: string): Features {
  const features: Features = { list: [], set: new Set(), figures: [], numbers: [] };
  for (const word of titleFeatures(title)) {
    const hash = hashText(word);
    if (features.set.has(hash)) continue;
    features.set.add(hash);
    features.list.push(hash);
    if (!hasDigit(word)) continue;
    features.figures.push(hash);
    if (isDigit(word.charCodeAt(0))) features.numbers.push(hash);
  }
  return features;
}

/** Bits of a band's key. */
const KEY_BITS = 30;
const KEY_MASK = (1 << KEY_BITS) - 1;
const DIGIT_BITS = 15;

/**
 * `keys` (of KEY_BITS) in order with their `items`, stable: a radix sort in two passes, which
 * neither compares nor boxes a number.
 */
function sortByKey(keys: Uint32Array, items: Uint32Array): [Uint32Array, Uint32Array] {
  let fromKeys = keys;
  let fromItems = items;
  let toKeys: Uint32Array = new Uint32Array(keys.length);
  let toItems: Uint32Array = new Uint32Array(keys.length);
  const starts = new Uint32Array(1 << DIGIT_BITS);
  const digitMask = (1 << DIGIT_BITS) - 1;
  for (let shift = 0; shift < KEY_BITS; shift += DIGIT_BITS) {
    starts.fill(0);
    for (let x = 0; x < fromKeys.length; x++) starts[(fromKeys[x] >>> shift) & digitMask]++;
    let sum = 0;
    for (let digit = 0; digit < starts.length; digit++) {
      const n = starts[digit];
      starts[digit] = sum;
      sum += n;
    }
    for (let x = 0; x < fromKeys.length; x++) {
      const to = starts[(fromKeys[x] >>> shift) & digitMask]++;
      toKeys[to] = fromKeys[x];
      toItems[to] = fromItems[x];
    }
    [fromKeys, toKeys] = [toKeys, fromKeys];
    [fromItems, toItems] = [toItems, fromItems];
  }
  return [fromKeys, fromItems];
}

/**
 * The story of each title: an index per title, equal for titles of one story, numbered in the
 * order the stories first appear (so the first title's story is 0).
 */
export function groupStories(titles: readonly string[]): number[] {
  const features = titles.map(featuresOf);
  const parent = titles.map((_, i) => i);
  const root = (i: number): number => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  // The titles that share a band's rows are candidates: every (band key, title) pair is kept in
  // two flat arrays and sorted by key, so that each run of one key holds the titles of one
  // bucket, without a table of lists. Each candidate pair is compared on its word sets; a run
  // keeps only the titles that joined none of its own, so that a story told many times is stood
  // for by its first telling and the comparisons stay few.
  const count = titles.length;
  const bandKeys = new Uint32Array(count * BANDS);
  const bandTitles = new Uint32Array(count * BANDS);
  const values = new Uint32Array(HASHES);
  let used = 0;
  for (let i = 0; i < count; i++) {
    if (features[i].list.length < FEWEST_FEATURES) continue;
    signature(features[i].list, values);
    for (let band = 0; band < BANDS; band++) {
      let key = band;
      for (let row = 0; row < ROWS; row++) key = mix(key ^ values[band * ROWS + row]);
      bandKeys[used] = key & KEY_MASK;
      bandTitles[used++] = i;
    }
  }
  const [keys, members] = sortByKey(bandKeys.subarray(0, used), bandTitles.subarray(0, used));
  const representatives: number[] = [];
  for (let at = 0; at < used; ) {
    const key = keys[at];
    let end = at + 1;
    while (end < used && keys[end] === key) end++;
    if (end - at > 1) {
      representatives.length = 0;
      for (let k = at; k < end; k++) {
        const i = members[k];
        let joined = false;
        for (const j of representatives) {
          // The story's first title must agree on figures too: a title without any would
          // otherwise chain "Item 5" and "Item 6" into one story.
          if (root(i) === root(j) || (sameStory(features[j], features[i]) && figuresAgree(features[root(j)], features[i]))) {
            parent[root(i)] = root(j);
            joined = true;
            break;
          }
        }
        if (!joined && representatives.length < BUCKET_LIMIT) representatives.push(i);
      }
    }
    at = end;
  }
  const numbers = new Map<number, number>();
  return titles.map((_, i) => {
    const r = root(i);
    let number = numbers.get(r);
    if (number === undefined) numbers.set(r, (number = numbers.size));
    return number;
  });
}
