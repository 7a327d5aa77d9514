// Splitting CSV text into rows of trimmed cells. The delimiter (comma,
// semicolon or tab) is the one that splits the first line into the most
// pieces; quoted parts may hold delimiters, line breaks and doubled quotes.
// Rows whose cells are all blank are dropped.

const delimiters = [",", ";", "\t"] as const;

function guessDelimiter(text: string): string {
  const lf = text.indexOf("\n");
  let first = lf < 0 ? text : text.slice(0, lf);
  if (first.endsWith("\r")) first = first.slice(0, -1);
  let best: string = ",";
  let most = 0;
  for (const d of delimiters) {
    const n = first.split(d).length;
    if (n > most) {
      most = n;
      best = d;
    }
  }
  return best;
}

export function parseCsvText(input: string): string[][] {
  const text = input.startsWith("\uFEFF") ? input.slice(1) : input;
  const delim = guessDelimiter(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  const endRow = () => {
    row.push(cell);
    cell = "";
    if (row.some((c) => c.trim() !== "")) rows.push(row.map((c) => c.trim()));
    row = [];
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === delim) {
      row.push(cell);
      cell = "";
    } else if (ch === "\n" || ch === "\r") {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      endRow();
    } else cell += ch;
  }
  if (cell !== "" || row.length > 0) endRow();
  return rows;
}
