// The text of an imported file. A file that is valid UTF-8 is read as such;
// otherwise each line is decided on its own, a line that is not valid UTF-8
// being read as Windows-1252 (ISO-8859-1 with the euro sign, curly quotes and
// dashes at bytes 0x80-0x9F, which is what such files hold), so one stray byte
// does not garble the correct accented letters of every other line. The back
// end's QIF reader decides the same way, so both give a row the same fingerprint.
// A CSV file, which no back-end reader takes, chooses among more encodings
// (csvEncoding.ts) on the same lines. A file in UTF-16, which an editor on
// Windows saves as "Unicode", is told by its byte-order mark or, without one,
// by the zero byte beside every ASCII character, and read whole in it.

const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: false });

/** The characters of bytes 0x80-0x9F in Windows-1252; the five bytes it leaves undefined keep their own value. */
const cp1252High = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d, 0x017d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

export function cp1252(bytes: Uint8Array): string {
  const codes = Array.from(bytes, (b) => (b >= 0x80 && b <= 0x9f ? cp1252High[b - 0x80]! : b));
  let out = "";
  for (let i = 0; i < codes.length; i += 8192) out += String.fromCharCode(...codes.slice(i, i + 8192));
  return out;
}

/** The whole text when it is valid UTF-8, else undefined. */
export function utf8Text(bytes: Uint8Array): string | undefined {
  try {
    return strict.decode(bytes);
  } catch {
    return undefined;
  }
}

/**
 * The text of bytes that are not valid UTF-8 as a whole: lines that are valid UTF-8 as such, the others through
 * `legacy` (each given to it in turn, with its line end).
 */
export function decodeByLine(bytes: Uint8Array, legacy: (line: Uint8Array) => string): string {
  const parts: string[] = [];
  let start = 0;
  while (start < bytes.length) {
    // A line ends after LF or after a CR not followed by LF (files of older Macs).
    let end = start;
    while (end < bytes.length && bytes[end] !== 0x0a && !(bytes[end] === 0x0d && bytes[end + 1] !== 0x0a)) end++;
    end = Math.min(end + 1, bytes.length);
    const line = bytes.subarray(start, end);
    const text = utf8Text(line);
    parts.push(text ?? legacy(line));
    start = end;
  }
  return parts.join("");
}

/** How many bytes at the start tell UTF-16 without a byte-order mark. */
const utf16Sniff = 4096;

/** Which UTF-16 the bytes are written in, by their byte-order mark or their zero bytes; undefined when neither. */
export function utf16Of(bytes: Uint8Array): "utf-16le" | "utf-16be" | undefined {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return "utf-16le";
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return "utf-16be";
  // Without a mark: ASCII characters (digits, separators, line ends) leave a zero byte on one side of most pairs and
  // almost none on the other. Text in any 8-bit encoding holds no zero bytes at all.
  const n = Math.min(bytes.length, utf16Sniff) & ~1;
  if (n < 8) return undefined;
  let even = 0;
  let odd = 0;
  for (let i = 0; i < n; i += 2) {
    if (bytes[i] === 0) even++;
    if (bytes[i + 1] === 0) odd++;
  }
  const pairs = n / 2;
  if (odd * 4 >= pairs && even * 50 <= pairs) return "utf-16le";
  if (even * 4 >= pairs && odd * 50 <= pairs) return "utf-16be";
  return undefined;
}

/** The text of bytes in UTF-16 (without their byte-order mark), else undefined. */
export function utf16Text(bytes: Uint8Array): { text: string; label: "utf-16le" | "utf-16be" } | undefined {
  const label = utf16Of(bytes);
  if (label === undefined) return undefined;
  // A file cut in the middle of a character (or a stray odd byte at its end) keeps the rest of its text.
  return { text: new TextDecoder(label).decode(bytes), label };
}

export function decodeImportBytes(bytes: Uint8Array): string {
  return utf16Text(bytes)?.text ?? utf8Text(bytes) ?? decodeByLine(bytes, cp1252);
}
