// The text of an imported file. A file that is valid UTF-8 is read as such;
// otherwise each line is decided on its own, a line that is not valid UTF-8
// being read as ISO-8859-1 (byte value = code point), so one stray byte does not
// garble the correct accented letters of every other line. The back end's QIF
// reader decides the same way, so both give a row the same fingerprint.

const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: false });

function latin1(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 8192)
    out += String.fromCharCode(...bytes.subarray(i, Math.min(i + 8192, bytes.length)));
  return out;
}

export function decodeImportBytes(bytes: Uint8Array): string {
  try {
    return strict.decode(bytes);
  } catch {
    // Decided line by line below.
  }
  const parts: string[] = [];
  let start = 0;
  while (start < bytes.length) {
    // A line ends after LF or after a CR not followed by LF (files of older Macs).
    let end = start;
    while (end < bytes.length && bytes[end] !== 0x0a && !(bytes[end] === 0x0d && bytes[end + 1] !== 0x0a)) end++;
    end = Math.min(end + 1, bytes.length);
    const line = bytes.subarray(start, end);
    try {
      parts.push(strict.decode(line, { stream: false }));
    } catch {
      parts.push(latin1(line));
    }
    start = end;
  }
  return parts.join("");
}
