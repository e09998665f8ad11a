// The file name proposed when the page offers a text as a file: one the desktop shell's save
// dialog accepts, and a plain name in a browser's download too. The shell refuses names over
// 120 UTF-8 bytes, path and control characters, bidirectional controls and Windows device
// names; common/tests/saved_file_names.json holds the cases that both sides are tested with.

/** The longest name the shell accepts, in UTF-8 bytes (extension included). */
export const MAX_SAVED_FILE_NAME_BYTES = 120;

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with ¹ ² ³) open devices on Windows.
const DEVICE = /^(con|prn|aux|nul|conin\$|conout\$|(com|lpt)[0-9¹²³])$/i;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** `text` cut to at most `bytes` UTF-8 bytes, between code points. */
function cutToBytes(text: string, bytes: number): string {
  let used = 0;
  let end = 0;
  for (const char of text) {
    const size = utf8Length(char);
    if (used + size > bytes) break;
    used += size;
    end += char.length;
  }
  return text.slice(0, end);
}

/**
 * A file name made of `title`'s letters, marks, digits, blanks, "-" and "_" (runs of anything
 * else become one blank), cut to fit with `extension` (".md", ".ics"); `fallback` when nothing
 * is left. A name that Windows reads as a device gets a "_".
 */
export function savedFileName(title: unknown, fallback: string, extension: string): string {
  const text = title === undefined || title === null ? "" : String(title);
  const clean = text
    .normalize("NFC")
    .replace(/[^\p{L}\p{M}\p{N} _-]+/gu, " ")
    .replace(/\s+/g, " ")
    .trim();
  let base = cutToBytes(clean, MAX_SAVED_FILE_NAME_BYTES - utf8Length(extension)).trim() || fallback;
  if (DEVICE.test(base)) base = `${base}_`;
  return `${base}${extension}`;
}
