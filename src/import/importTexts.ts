// Every text an import writes is held to what the page can read back: the back end refuses a read
// of a row once one of its texts (or the row a read builds from several, a sorted register row say)
// passes its 4 MiB limit, so each text is cut well below it, at a character's end, with a warning
// naming the row. The back end holds its own imports (and the rows the page hands it) to the same
// number of UTF-8 bytes.
import type { ParsedImport } from "./model";

/** The most UTF-8 bytes of one text an import writes. */
export const importTextBytes = 65_536;
const limitWords = "65,536 bytes, the longest text an import writes";

/** The text itself when it fits, else its longest start within `importTextBytes` (never half a character). */
export function heldImportText(text: string): string {
  // No character takes more than 3 UTF-8 bytes per UTF-16 unit.
  if (text.length * 3 <= importTextBytes) return text;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    const pair = unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00;
    const size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes + size > importTextBytes) return text.slice(0, i);
    bytes += size;
    if (pair) i++;
  }
  return text;
}

type Texts = Record<string, unknown>;

/** How a warning names a field whose key says little to the user. */
const fieldWords: Record<string, string> = {
  num: "number",
  fitid: "bank id",
  importFp: "fingerprint",
  incomeCategory: "income category",
  externalId: "bank account id",
  counterStatus: "other side's status",
  lotFitid: "bank id",
};

/** Cuts the object's own texts and lists of texts in place; answers the names of the fields it cut. */
function holdFields(item: object, prefix = ""): string[] {
  const cut: string[] = [];
  const fields = item as Texts;
  for (const [key, value] of Object.entries(fields)) {
    if (typeof value === "string") {
      const held = heldImportText(value);
      if (held !== value) {
        fields[key] = held;
        cut.push(prefix + (fieldWords[key] ?? key));
      }
    } else if (Array.isArray(value) && value.some((v) => typeof v === "string")) {
      const held = value.map((v: unknown) => (typeof v === "string" ? heldImportText(v) : v));
      if (held.some((v, i) => v !== value[i])) {
        fields[key] = held;
        cut.push(prefix + (fieldWords[key] ?? key));
      }
    }
  }
  return cut;
}

function cutWarning(fields: string[], what: string): string {
  return `Cut the ${[...new Set(fields)].join(" and ")} of ${what} to its first ${limitWords}`;
}

/** How a warning names one of the file's accounts: by its name when that is short, else by its place. */
function accountLabel(name: string | undefined, index: number): string {
  return name !== undefined && name.length <= 80 ? `the account "${name}"` : `account ${index + 1} of the file`;
}

/** Cuts every text of the model that is longer than an import writes, adding one warning per row. */
export function holdImportTexts(parsed: ParsedImport): void {
  const warnings: string[] = [];
  parsed.accounts.forEach((account, a) => {
    const own = [...holdFields(account)];
    for (const h of account.holdings ?? []) own.push(...holdFields(h, "holding's "));
    const label = accountLabel(account.name, a);
    if (own.length > 0) warnings.push(cutWarning(own, label));
    account.txns.forEach((row, r) => {
      const fields = holdFields(row);
      for (const split of row.splits ?? []) fields.push(...holdFields(split, "split "));
      if (fields.length > 0) warnings.push(cutWarning(fields, `row ${r + 1} (dated ${row.date}) of ${label}`));
    });
    account.inv.forEach((row, r) => {
      const fields = holdFields(row);
      for (const pick of row.lotPicks ?? []) fields.push(...holdFields(pick, "lot pick's "));
      if (fields.length > 0) warnings.push(cutWarning(fields, `investment row ${r + 1} (dated ${row.date}) of ${label}`));
    });
  });
  const lists = [
    ["category", parsed.categories],
    ["security", parsed.securities],
    ["price", parsed.prices],
  ] as const;
  for (const [what, items] of lists)
    items.forEach((item: object, i: number) => {
      const fields = holdFields(item);
      if (fields.length > 0) warnings.push(cutWarning(fields, `${what} ${i + 1} of the file`));
    });
  parsed.warnings.push(...warnings);
}
