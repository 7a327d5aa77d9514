// The date order a CSV file whose dates read both ways takes from the account's
// earlier imports: the same account's last download holds some of its rows (a
// download overlaps the last by a few days), and they are there in the order
// those imports read. Asked before what the file says of itself.
import type { DbHandle } from "../core/db/db";
import { csvTargetOf } from "./accountMatch";
import type { CsvHead } from "./read";

/** What the CSV step names as having told the order. */
export const earlierImportsText = "this account's earlier imports";

/**
 * The head read in the order of the account's earlier imports: unchanged unless its first rows, read in the other
 * order, are rows an account already holds while read as proposed they are no account's. `name`: the file's name
 * without its extension, which a statement naming no account is found by.
 */
export async function inEarlierImportsOrder(db: DbHandle, head: CsvHead, name: string): Promise<CsvHead> {
  const { lead, otherLead, mapping } = head;
  if (lead === undefined || otherLead === undefined) return head;
  if ((await csvTargetOf(db, { ...lead, name })) !== null) return { ...head, dateOrderBy: earlierImportsText };
  if ((await csvTargetOf(db, { ...otherLead, name })) === null) return head;
  const dateOrder = mapping.dateOrder === "DMY" ? "MDY" : "DMY";
  return {
    ...head,
    mapping: { ...mapping, dateOrder },
    dateOrders: head.dateOrders.map((o) => (o === mapping.dateOrder ? dateOrder : o)),
    lead: otherLead,
    otherLead: lead,
    dateOrderBy: earlierImportsText,
  };
}
