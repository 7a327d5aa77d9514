// The encoding of a CSV file. Banks write CSV in the code page of their
// country as often as in UTF-8, so a file that is not valid UTF-8 is read in
// the common encoding its bytes fit best: Windows-1252 (Western Europe and the
// Americas), Windows-1250 (Central Europe), Shift-JIS (Japan), Windows-1251
// (Cyrillic), Windows-1257 (the Baltic states) or Windows-1254 (Turkey). The fit is judged on the
// file's first lines that are not valid UTF-8: bytes an encoding cannot decode
// count against it, and so do letters no one language writes together (a Czech
// word read as Windows-1252 mixes "è" and "á") and Japanese or Cyrillic
// characters standing inside Latin words (a German "ü" read as Windows-1251 is
// "ь" in "Mьller"), while a letter with no letter beside it counts for nothing
// (a "€" read as Windows-1251 is a lone "Ђ"); the two of one script or region gain only by its own
// letters. Windows-1252 wins ties, as it was the only choice before,
// and the encodings added later lose them to the earlier ones. Lines that are
// valid UTF-8 stay UTF-8 in every encoding.
// The EUC encodings of Korea (EUC-KR), China (GB18030) and Japan (EUC-JP)
// write each character as two bytes from 0xA1 to 0xFE: a pair outside that
// range (which their wider forms decode too, as a rare character) counts as a
// byte they cannot read. Each gains by the script its language writes: Hangul
// for Korean (a Hanja or a lone jamo counts against it), Chinese characters
// for Chinese (kana against it), kanji and kana for Japanese; a Korean text
// also reads as valid Chinese and Japanese characters, so of equals the
// earlier of the three wins. A Cyrillic or Latin reading of such bytes puts
// capitals inside words ("ЅДЗ"), which counts against it.
// A file in UTF-16 is read in it whole (text.ts tells it).
// No React.
import { cp1252, decodeByLine, utf16Text, utf8Text } from "./text";

export type CsvEncoding =
  | "UTF-8"
  | "UTF-16LE"
  | "UTF-16BE"
  | "Windows-1252"
  | "Windows-1250"
  | "Shift-JIS"
  | "Windows-1251"
  | "Windows-1257"
  | "Windows-1254"
  | "EUC-KR"
  | "GB18030"
  | "EUC-JP";

/** The start of the file the encoding is judged on. */
const sampleBytes = 65_536;

/** A line in the encoding, with the number of its bytes the encoding could not read. */
type LineDecoder = (line: Uint8Array) => { text: string; errors: number };

function textDecoder(label: string): LineDecoder | undefined {
  let fatal: TextDecoder;
  let loose: TextDecoder;
  try {
    fatal = new TextDecoder(label, { fatal: true });
    loose = new TextDecoder(label);
  } catch {
    return undefined; // A page without this encoding: not a candidate.
  }
  return (line) => {
    try {
      return { text: fatal.decode(line), errors: 0 };
    } catch {
      const text = loose.decode(line);
      return { text, errors: Math.max(1, text.split("\uFFFD").length - 1) };
    }
  };
}

/** The letters beyond a-z each language writes (lower case). */
const letterSets = (...alphabets: string[]) => alphabets.map((letters) => new Set(letters));

/** The Latin alphabets of Western and Central Europe. */
const latin = letterSets(
  "äöüß", "àâæçéèêëîïôœùûüÿ", "áéíóúñü", "àèéìíîòóùú", "áâãàçéêíóôõú", "áéëïóöüèêàç", "åäöøæéðþýáíóú",
  "áčďéěíňóřšťúůýž", "áäčďéíĺľňóôŕšťúýž", "ąćęłńóśźż", "áéíóöőúüű", "čćđšž", "ăâîșşțţ",
);

const hangul = /[\uac00-\ud7af]/u;
const jamo = /[\u3130-\u318f]/u;
const kana = /[\u3040-\u30ff]/u;
const han = /[\u4e00-\u9fff]/u;

/** What a character of an East Asian script is worth to an EUC encoding's reading: its language's scripts gain. */
type CjkWorth = (c: string) => number;
const korean: CjkWorth = (c) => (hangul.test(c) ? 2 : han.test(c) ? -1 : jamo.test(c) || kana.test(c) ? -2 : 0);
const chinese: CjkWorth = (c) => (han.test(c) ? 2 : kana.test(c) || hangul.test(c) || jamo.test(c) ? -2 : 0);
const japaneseEuc: CjkWorth = (c) => (han.test(c) || kana.test(c) ? 2 : hangul.test(c) || jamo.test(c) ? -2 : 0);

/**
 * Each candidate with the alphabets its letters are judged by: the encodings of one script or region by theirs
 * alone, so a stray byte that reads as a Nordic "ø" in Windows-1257 wins it nothing. The EUC encodings come last
 * (they lose ties), each with the worth of its language's characters.
 */
const candidates: ReadonlyArray<[CsvEncoding, () => LineDecoder | undefined, ReadonlyArray<Set<string>>, CjkWorth?]> = [
  ["Windows-1252", () => (line) => ({ text: cp1252(line), errors: 0 }), latin],
  ["Windows-1250", () => textDecoder("windows-1250"), latin],
  ["Shift-JIS", () => textDecoder("shift_jis"), latin],
  // Russian, Ukrainian, Belarusian, Bulgarian and Serbian.
  ["Windows-1251", () => textDecoder("windows-1251"), letterSets("абвгдеёжзийклмнопрстуфхцчшщъыьэюяіїєґўђјљњћџ")],
  // Lithuanian, Latvian, Estonian.
  ["Windows-1257", () => textDecoder("windows-1257"), letterSets("ąčęėįšųūž", "āčēģīķļņšūž", "äõöüšž")],
  // Turkish: Windows-1252 but for "ğ", "ı", "İ" and "ş" (and their capitals), which Windows-1252 reads as Nordic letters.
  ["Windows-1254", () => textDecoder("windows-1254"), letterSets("âçğıîöşüû")],
  ["EUC-KR", () => eucDecoder("euc-kr"), [], korean],
  ["GB18030", () => eucDecoder("gb18030"), [], chinese],
  ["EUC-JP", () => eucDecoder("euc-jp"), [], japaneseEuc],
];

/** Pairs of bytes beyond ASCII that are no EUC character (a byte outside 0xA1-0xFE, or a lone one at the line's end). */
function nonEucPairs(line: Uint8Array): number {
  let n = 0;
  for (let i = 0; i < line.length; i++) {
    const b = line[i]!;
    if (b < 0x80) continue;
    const t = line[i + 1];
    // EUC-JP writes a half-width katakana as 0x8E before it.
    const halfWidthKana = b === 0x8e && t !== undefined && t >= 0xa1 && t <= 0xdf;
    if (!halfWidthKana && (b < 0xa1 || b > 0xfe || t === undefined || t < 0xa1 || t > 0xfe)) n++;
    i++;
  }
  return n;
}

/** A decoder of an EUC encoding whose wider forms' characters count as bytes it cannot read. */
function eucDecoder(label: string): LineDecoder | undefined {
  const decode = textDecoder(label);
  if (decode === undefined) return undefined;
  return (line) => {
    const read = decode(line);
    return { text: read.text, errors: read.errors + nonEucPairs(line) };
  };
}

const japanese = /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/u;
const halfWidthKatakana = /[\uff61-\uff9f]/u;
const wide = /[\u3000-\u30ff\u4e00-\u9fff\uac00-\ud7af]/u;
const cyrillic = /\p{Script=Cyrillic}/u;
const asciiLetter = /[A-Za-z]/;
const letter = /\p{L}/u;

/** How well a decoded text reads: higher is better. */
function fit(text: string, errors: number, alphabets: ReadonlyArray<Set<string>>, cjk?: CjkWorth): number {
  let score = -10 * errors;
  const letters = new Map<string, number>();
  const chars = Array.from(text);
  chars.forEach((c, i) => {
    const code = c.codePointAt(0)!;
    if (code < 0x80) return;
    const before = chars[i - 1] ?? "";
    // A capital right after a small letter is no word's: "ЅДЗ" inside "ј­їпЅДЗ°" is Korean read as Cyrillic.
    if (letter.test(c) && c !== c.toLowerCase() && before !== before.toUpperCase()) score -= 2;
    if (c === "\uFFFD" || (code >= 0x80 && code <= 0x9f) || (code >= 0xe000 && code <= 0xf8ff)) score -= 5;
    else if (cjk !== undefined) score += cjk(c);
    // A letter with no letter beside it is no word's, nor is a Japanese sign that is no letter: a Windows-1252 "€" or
    // "£" beside an amount reads as "Ђ" in Windows-1251, "Ł" in Windows-1250 and "｣" in Shift-JIS, and must win those
    // encodings nothing. A kanji stands alone ("500円") as a word of its own.
    else if (letter.test(c) !== japanese.test(c) && !letter.test(chars[i - 1] ?? "") && !letter.test(chars[i + 1] ?? "")) return;
    else if (japanese.test(c)) {
      // A half-width katakana is one byte against the two of a wide character; beside a wide one it is a byte of
      // another encoding's pair.
      const beside = (d: string) => asciiLetter.test(d) || (halfWidthKatakana.test(c) && wide.test(d));
      score += beside(chars[i - 1] ?? "") || beside(chars[i + 1] ?? "") ? -2 : halfWidthKatakana.test(c) ? 1 : 2;
    }
    else if (cyrillic.test(c) && (asciiLetter.test(chars[i - 1] ?? "") || asciiLetter.test(chars[i + 1] ?? ""))) score -= 2;
    else if (/\p{L}/u.test(c)) {
      const l = c.toLowerCase();
      letters.set(l, (letters.get(l) ?? 0) + 1);
    }
  });
  let total = 0;
  for (const n of letters.values()) total += n;
  let best = 0;
  for (const alphabet of alphabets) {
    let n = 0;
    for (const [l, k] of letters) if (alphabet.has(l)) n += k;
    best = Math.max(best, n);
  }
  return score + best - (total - best);
}

/** The file's text in the encoding its bytes fit best, and that encoding. */
export function decodeCsvBytes(bytes: Uint8Array): { text: string; encoding: CsvEncoding } {
  const utf16 = utf16Text(bytes);
  if (utf16 !== undefined) return { text: utf16.text, encoding: utf16.label === "utf-16le" ? "UTF-16LE" : "UTF-16BE" };
  const utf8 = utf8Text(bytes);
  if (utf8 !== undefined) return { text: utf8, encoding: "UTF-8" };
  // Judged on whole lines, so no character is cut at the sample's end.
  let end = Math.min(bytes.length, sampleBytes);
  if (end < bytes.length) end = bytes.lastIndexOf(0x0a, end) + 1 || end;
  const sample = bytes.subarray(0, end);
  let chosen: { encoding: CsvEncoding; decode: LineDecoder; score: number } | undefined;
  for (const [encoding, make, alphabets, cjk] of candidates) {
    const decode = make();
    if (decode === undefined) continue;
    let errors = 0;
    const text = decodeByLine(sample, (line) => {
      const read = decode(line);
      errors += read.errors;
      return read.text;
    });
    const score = fit(text, errors, alphabets, cjk);
    if (chosen === undefined || score > chosen.score) chosen = { encoding, decode, score };
  }
  const { encoding, decode } = chosen!;
  return { text: decodeByLine(bytes, (line) => decode(line).text), encoding };
}
