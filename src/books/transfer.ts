// The amount a transfer delivers in another currency. A transfer never guesses
// a missing rate: it asks for the amount received instead.
import type { DbHandle } from "../core/db/db";
import { loadFx } from "./fx";
import { opposite } from "./types";

export async function convertTransferAmount(
  db: DbHandle,
  from: number,
  to: number,
  amount: number,
  date: string,
): Promise<number> {
  const account = (id: number) =>
    db.get<{ currency: string; name: string }>("SELECT currency, name FROM accounts WHERE id = ?", [id]);
  const [a, b] = [await account(from), await account(to)];
  const fx = await loadFx(db);
  const value = opposite(fx.convert(amount, a?.currency, b?.currency, date));
  if (fx.missing.length > 0)
    throw new Error(
      `No exchange rate for ${fx.missing.join(", ")}: enter the amount received in ${b?.name} (${b?.currency}), ` +
        "or add a rate in Settings.",
    );
  return value;
}
