// The CSV step of the Import screen: the target account, the date format (and,
// where every date reads both ways, what told the one in use), the header and
// sign options, the encoding the file was read in, and one menu
// above each column of the widest row saying which field it holds. Cells are
// shown as text, never as markup.
import { csvFieldNames, type CsvField, type CsvMapping } from "../../import/csv";
import { dateOrderNote } from "../../import/csvDateOrder";
import type { CsvHead } from "../../import/read";
import type { DateOrder } from "../../money/dates";
import { parseImportDate } from "../../money/importDate";
import { useApp } from "../shell/context";
import { formatCount } from "../../money/count";

export interface CsvState extends CsvHead {
  target: number | null;
  /** The user chose the account under "Import into": the file is proposed nowhere else. */
  targetChosen?: boolean;
  /** The user chose the date order (here or before choosing the file): mapping a date column keeps it. */
  orderFixed: boolean;
}

const dateFormats: ReadonlyArray<[DateOrder, string]> = [
  ["MDY", "MM/DD/YYYY"],
  ["DMY", "DD/MM/YYYY"],
  ["YMD", "YYYY-MM-DD"],
];

/** The first field (in menu order) mapped to the column, or undefined. */
export function fieldOfColumn(mapping: CsvMapping, column: number): CsvField | undefined {
  return csvFieldNames.find((f) => mapping[f] === column);
}

/** Maps a field to a column after unmapping every field of that column. */
export function mapColumn(mapping: CsvMapping, column: number, field: CsvField | ""): CsvMapping {
  const next: CsvMapping = { ...mapping };
  for (const f of csvFieldNames) {
    if (next[f] !== column) continue;
    if (f === "date") next.date = -1;
    else delete next[f];
  }
  if (field !== "") next[field] = column;
  return next;
}

/** `mapColumn` on the step; a column made the date brings the order its own cells suggest, unless the user chose one. */
export function chooseColumn(csv: CsvState, column: number, field: CsvField | ""): CsvState {
  const mapping = mapColumn(csv.mapping, column, field);
  if (field === "date" && !csv.orderFixed) mapping.dateOrder = csv.dateOrders[column] ?? mapping.dateOrder;
  return { ...csv, mapping };
}

/** What the first date of the shown rows reads as in the chosen order, so the order in use can be seen. */
function firstDateNote(csv: CsvState): string | null {
  const { mapping } = csv;
  const cell = csv.rows.slice(mapping.hasHeader ? 1 : 0).find((r) => (r[mapping.date] ?? "") !== "")?.[mapping.date];
  if (mapping.date < 0 || cell === undefined) return null;
  const date = parseImportDate(cell, mapping.dateOrder);
  return date === undefined ? `${cell} is not a date in this format` : `${cell} reads as ${date}`;
}

function skippedNote(mapping: CsvMapping): string | null {
  const n = mapping.skip ?? 0;
  if (n === 0) return null;
  return `Skipped ${formatCount(n)} ${n === 1 ? "line" : "lines"} above the ${mapping.hasHeader ? "header" : "first row"}`;
}

export function CsvStep(props: { csv: CsvState; onChange(csv: CsvState): void; onPreview(): void }) {
  const { accounts } = useApp();
  const { rows, mapping, target, width } = props.csv;
  const set = (m: CsvMapping) => props.onChange({ ...props.csv, mapping: m });
  const shown = rows.slice(0, 8);
  const dateNote = firstDateNote(props.csv);
  const orderNote = dateOrderNote(props.csv);
  const skipped = skippedNote(mapping);
  return (
    <div className="card">
      <h3>Map CSV columns</h3>
      <div className="row-flex">
        <label>
          Import into{" "}
          <select
            value={target ?? ""}
            onChange={(e) => props.onChange({ ...props.csv, target: e.target.value === "" ? null : Number(e.target.value), targetChosen: true })}
          >
            <option value="">New account…</option>
            {accounts
              .filter((a) => a.type !== "investment")
              .map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
          </select>
        </label>
        <label>
          Date format{" "}
          <select
            value={mapping.dateOrder}
            onChange={(e) => props.onChange({ ...props.csv, orderFixed: true, mapping: { ...mapping, dateOrder: e.target.value as DateOrder } })}
          >
            {dateFormats.map(([order, label]) => (
              <option key={order} value={order}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {dateNote !== null && <span className="muted small">{dateNote}</span>}
        {orderNote !== null && <span className="muted small">{orderNote}</span>}
        <label>
          <input type="checkbox" checked={mapping.hasHeader} onChange={(e) => set({ ...mapping, hasHeader: e.target.checked })} /> First
          row is a header
        </label>
        <label>
          <input type="checkbox" checked={mapping.invert ?? false} onChange={(e) => set({ ...mapping, invert: e.target.checked })} /> Flip
          signs (card exports)
        </label>
      </div>
      {skipped !== null && <p className="muted small">{skipped}</p>}
      {props.csv.encoding !== undefined && <p className="muted small">Read as {props.csv.encoding} text</p>}
      <div className="preview-wrap">
        <table className="table compact">
          <thead>
            <tr>
              {Array.from({ length: width }, (_, c) => (
                <th key={c}>
                  <select
                    aria-label={`Column ${c + 1}`}
                    value={fieldOfColumn(mapping, c) ?? ""}
                    onChange={(e) => props.onChange(chooseColumn(props.csv, c, e.target.value as CsvField | ""))}
                  >
                    <option value="">— ignore —</option>
                    {csvFieldNames.map((f) => (
                      <option key={f} value={f}>
                        {f}
                      </option>
                    ))}
                  </select>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((row, r) => (
              <tr key={r} className={r === 0 && mapping.hasHeader ? "muted" : undefined}>
                {Array.from({ length: width }, (_, c) => (
                  <td key={c}>{row[c] ?? ""}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <button type="button" className="primary" onClick={props.onPreview}>
        Preview
      </button>
    </div>
  );
}
