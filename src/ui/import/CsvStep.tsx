// The CSV step of the Import screen: the target account, the date format, the
// header and sign options, and one menu above each column of the first rows
// saying which field it holds. Cells are shown as text, never as markup.
import { csvFieldNames, type CsvField, type CsvMapping } from "../../import/csv";
import type { DateOrder } from "../../money/dates";
import { useApp } from "../shell/context";

export interface CsvState {
  /** The file's first rows (the whole file is read again on Preview). */
  rows: string[][];
  mapping: CsvMapping;
  target: number | null;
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

export function CsvStep(props: { csv: CsvState; onChange(csv: CsvState): void; onPreview(): void }) {
  const { accounts } = useApp();
  const { rows, mapping, target } = props.csv;
  const set = (m: CsvMapping) => props.onChange({ ...props.csv, mapping: m });
  const shown = rows.slice(0, 8);
  const columns = rows[0]?.length ?? 0;
  return (
    <div className="card">
      <h3>Map CSV columns</h3>
      <div className="row-flex">
        <label>
          Import into{" "}
          <select
            value={target ?? ""}
            onChange={(e) => props.onChange({ ...props.csv, target: e.target.value === "" ? null : Number(e.target.value) })}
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
          <select value={mapping.dateOrder} onChange={(e) => set({ ...mapping, dateOrder: e.target.value as DateOrder })}>
            {dateFormats.map(([order, label]) => (
              <option key={order} value={order}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label>
          <input type="checkbox" checked={mapping.hasHeader} onChange={(e) => set({ ...mapping, hasHeader: e.target.checked })} /> First
          row is a header
        </label>
        <label>
          <input type="checkbox" checked={mapping.invert ?? false} onChange={(e) => set({ ...mapping, invert: e.target.checked })} /> Flip
          signs (card exports)
        </label>
      </div>
      <div className="preview-wrap">
        <table className="table compact">
          <thead>
            <tr>
              {Array.from({ length: columns }, (_, c) => (
                <th key={c}>
                  <select
                    aria-label={`Column ${c + 1}`}
                    value={fieldOfColumn(mapping, c) ?? ""}
                    onChange={(e) => set(mapColumn(mapping, c, e.target.value as CsvField | ""))}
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
                {row.map((cell, c) => (
                  <td key={c}>{cell}</td>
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
