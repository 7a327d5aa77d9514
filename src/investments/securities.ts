// Securities: found by symbol (compared without regard to case, as the column
// is declared) or by name, created when missing. Names are not unique: a
// security of a known name that already carries another symbol is left alone
// and a second one is made.
import type { DbHandle } from "../core/db/db";
import type { Security } from "./actions";

export interface SecurityQuery {
  symbol?: string | null;
  name?: string | null;
  type?: string | null;
}

const bySymbol = "SELECT id FROM securities WHERE symbol = ?";
const byNameOrSymbol = "SELECT id FROM securities WHERE name = ? COLLATE NOCASE OR symbol = ?";

function cleanSymbol(symbol: string | null | undefined): string | null {
  const s = symbol?.trim();
  return s ? s : null;
}

export function ensureSecurity(db: DbHandle, q: SecurityQuery): Promise<number> {
  const symbol = cleanSymbol(q.symbol);
  const name = q.name?.trim() || symbol || "Unknown";
  return db.tx(async (t) => {
    const hit = symbol
      ? await t.get<{ id: number }>(bySymbol, [symbol])
      : await t.get<{ id: number }>(byNameOrSymbol, [name, name]);
    if (hit) return hit.id;
    const named = await t.query<{ id: number; symbol: string | null }>(
      "SELECT id, symbol FROM securities WHERE name = ? COLLATE NOCASE",
      [name],
    );
    const bare = named.find((r) => !r.symbol);
    if (bare && symbol) {
      await t.run("UPDATE securities SET symbol = ? WHERE id = ?", [symbol, bare.id]);
      return bare.id;
    }
    return t.insert("INSERT INTO securities (name, symbol, type) VALUES (?,?,?)", [name, symbol, q.type ?? null]);
  });
}

/** The id of the security of that symbol, else of that name (or symbol), else null; never creates. */
export async function findSecurity(db: DbHandle, q: SecurityQuery): Promise<number | null> {
  const symbol = cleanSymbol(q.symbol);
  const name = q.name?.trim() || symbol || "";
  if (symbol) {
    const hit = await db.get<{ id: number }>(bySymbol, [symbol]);
    if (hit) return hit.id;
  }
  const hit = await db.get<{ id: number }>(byNameOrSymbol, [name, name]);
  return hit?.id ?? null;
}

export function listSecurities(db: DbHandle): Promise<Security[]> {
  return db.query<Security>("SELECT * FROM securities ORDER BY COALESCE(symbol, name)");
}

export async function setCostBasis(db: DbHandle, accountId: number, method: "fifo" | "average"): Promise<void> {
  await db.run("UPDATE accounts SET cost_basis = ? WHERE id = ?", [method === "average" ? "average" : "fifo", accountId]);
}
