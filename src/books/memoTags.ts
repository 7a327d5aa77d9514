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
  return splitAtTags(text ?? "", []);
}

/**
 * The text as the memo before the first "#word" that is not one of `memoWords` (each of those stands
 * for one "#word" of the memo, as often as it is listed), and the tags from there on.
 */
function splitAtTags(s: string, memoWords: string[]): { memo: string; tags: string[] } {
  const words = [...memoWords];
  const starts = new RegExp(tagStart.source, "gu");
  let hash = -1;
  for (let m = starts.exec(s); m !== null; m = starts.exec(s)) {
    const at = m.index + m[1]!.length;
    const word = wordAt(s, at);
    const own = words.indexOf(word);
    if (own < 0) {
      hash = at;
      break;
    }
    words.splice(own, 1);
  }
  if (hash < 0) return { memo: s.trim(), tags: [] };
  const tags: string[] = [];
  for (const part of s.slice(hash + 1).split(tagBreak)) {
    const tag = part.trim();
    if (tag !== "" && !tags.includes(tag)) tags.push(tag);
  }
  return { memo: s.slice(0, hash).trim(), tags };
}

/** The "#word" at `at`: the hash and what follows it up to white space. */
function wordAt(s: string, at: number): string {
  return /^\S*/u.exec(s.slice(at))![0];
}

/** Every "#word" of a memo that the text above would read as the start of a tag. */
function hashWords(memo: string): string[] {
  const words: string[] = [];
  const starts = new RegExp(tagStart.source, "gu");
  for (let m = starts.exec(memo); m !== null; m = starts.exec(memo)) words.push(wordAt(memo, m.index + m[1]!.length));
  return words;
}

/**
 * The memo and tags of the editor's text when it was opened on a stored memo and tag list. Left as it
 * was opened, both stay exactly as stored (`tags` undefined: the links are not touched). Changed, a
 * "#word" that the stored memo itself holds (bank memos do: "REF #A123") stays memo text, and only
 * the "#words" the user added make tags: a memo becomes tags only by the user's typing.
 */
export function editedMemoTags(
  text: string,
  stored: { memo: string | null; tags: string | null },
): { memo: string | null; tags: string[] | undefined } {
  if (text === joinMemoTags(stored.memo, stored.tags)) return { memo: stored.memo, tags: undefined };
  const { memo, tags } = splitAtTags(text, hashWords(stored.memo ?? ""));
  return { memo: memo === "" ? null : memo, tags };
}

export function joinMemoTags(memo: string | null | undefined, tagText: string | null | undefined): string {
  const pieces = [memo ?? "", ...splitCommaList(tagText).map((t) => `#${t}`)];
  return pieces.filter((p) => p !== "").join(" ");
}
