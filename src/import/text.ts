// The text of an imported file. A file that is valid UTF-8 is read as such;
// otherwise each line is decided on its own, a line that is not valid UTF-8
// being read as Windows-1252 (ISO-8859-1 with the euro sign, curly quotes and
// dashes at bytes 0x80-0x9F, which is what such files hold), so one stray byte
// does not garble the correct accented letters of every other line. The back
// end's QIF reader decides the same way, so both give a row the same fingerprint.
// A CSV file, which no back-end reader takes, chooses among more encodings
// (csvEncoding.ts) on the same lines.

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

export function decodeImportBytes(bytes: Uint8Array): string {
  return utf8Text(bytes) ?? decodeByLine(bytes, cp1252);
}
