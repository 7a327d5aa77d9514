// The register edits a memo and its tags as one text: the memo followed by
// "#tag" words. These take that text apart and put it together. Pure.

/** Comma-separated parts, trimmed, empty ones dropped. */
export function splitCommaList(text: string | null | undefined): string[] {
  return (text ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

// A tag starts at a "#" at the start or after white space and followed by a letter of any script.
const tagStart = /(^|\s)#(?=\p{L})/u;
const tagBreak = /\s+#(?=\p{L})/u;

export function splitMemoTags(text: string | null | undefined): { memo: string; tags: string[] } {
  const s = text ?? "";
  const m = tagStart.exec(s);
  if (!m) return { memo: s.trim(), tags: [] };
  const hash = m.index + m[1]!.length;
  const tags: string[] = [];
  for (const part of s.slice(hash + 1).split(tagBreak)) {
    const tag = part.trim();
    if (tag !== "" && !tags.includes(tag)) tags.push(tag);
  }
  return { memo: s.slice(0, hash).trim(), tags };
}

export function joinMemoTags(memo: string | null | undefined, tagText: string | null | undefined): string {
  const pieces = [memo ?? "", ...splitCommaList(tagText).map((t) => `#${t}`)];
  return pieces.filter((p) => p !== "").join(" ");
}
