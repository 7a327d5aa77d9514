// The tables and columns of one Quicken for Mac file, found by reading the file's
// own schema, and the SQL pieces that depend on them. Every table name that
// enters SQL is either one of Core Data's fixed names or has passed its pattern;
// every number that enters SQL is a checked integer. Category and user-tag nodes
// of the file's ZTAG table are read here too. No React.
import type { Row } from "../core/db/driver";
import {
  QuickenFileError,
  incomeCategoryStart,
  keyValue,
  numberValue,
  quickenEncryptedText,
  quickenNotQuickenText,
  systemCategoryName,
  tableColumnsFromSql,
  trimmedText,
  userTagsTable,
} from "./quickenValues";

/** Runs one SELECT text and answers its rows keyed by column name. */
export type QuickenQuery = (sql: string) => Promise<Row[]>;

export class QuickenSchema {
  private readonly columns = new Map<string, Set<string>>();
  private readonly entities = new Map<string, number>();

  private constructor(
    readonly query: QuickenQuery,
    readonly prefix: string,
  ) {}

  /** Reads the table list, the column sets and the entity numbers; fails for files that are not Quicken's. */
  static async read(query: QuickenQuery, prefix: string): Promise<QuickenSchema> {
    const s = new QuickenSchema(query, prefix);
    let names: Set<string>;
    try {
      const rows = await query(`SELECT name FROM ${prefix}sqlite_master WHERE type = 'table'`);
      names = new Set(rows.map((r) => String(r.name).toUpperCase()));
    } catch {
      names = new Set();
    }
    if (!names.has("ZTRANSACTION") || !names.has("ZACCOUNT"))
      throw new QuickenFileError(names.size === 0 || names.has("Z_METADATA") ? quickenEncryptedText : quickenNotQuickenText);
    for (const r of await query(`SELECT name, sql FROM ${prefix}sqlite_master WHERE type = 'table'`))
      s.columns.set(String(r.name).toUpperCase(), tableColumnsFromSql(typeof r.sql === "string" ? r.sql : ""));
    if (s.has("Z_PRIMARYKEY", "Z_ENT") && s.has("Z_PRIMARYKEY", "Z_NAME")) {
      for (const r of await query(`SELECT Z_ENT, Z_NAME FROM ${prefix}Z_PRIMARYKEY`)) {
        // Only a checked integer is ever written into SQL.
        const ent = keyValue(r.Z_ENT);
        const name = trimmedText(r.Z_NAME);
        if (ent !== undefined && name !== undefined) s.entities.set(name, ent);
      }
    }
    return s;
  }

  hasTable(table: string): boolean {
    return this.columns.has(table);
  }
  has(table: string, column: string): boolean {
    return this.columns.get(table)?.has(column) ?? false;
  }
  entity(name: string): number | undefined {
    return this.entities.get(name);
  }
  /** `alias.column`, or a null of that name when the table lacks the column. */
  ref(table: string, alias: string, column: string): string {
    return this.has(table, column) ? `${alias}.${column}` : `NULL AS ${column}`;
  }
  refs(table: string, alias: string, columns: string[]): string {
    return columns.map((c) => this.ref(table, alias, c)).join(", ");
  }
  live(table: string, alias: string): string {
    return this.has(table, "ZDELETIONCOUNT") ? `COALESCE(${alias}.ZDELETIONCOUNT, 0) = 0` : "1";
  }
  /** The test that a transaction row (alias t) is of the entity, or "1" when it cannot be made. */
  entityFilter(table: string, name: string): string {
    const n = this.entities.get(name);
    return n !== undefined && this.has(table, "Z_ENT") ? `t.Z_ENT = ${n}` : "1";
  }
  from(table: string, alias: string): string {
    return `${this.prefix}${table} ${alias}`;
  }
}

export interface CategoryNode {
  path: string;
  ownName: string;
  system: boolean;
  income: boolean;
}

export interface QuickenTags {
  categories: Map<number, CategoryNode>;
  /** Category nodes in row order, for the import's category list. */
  ordered: CategoryNode[];
  /** User tag names of each entry, by entry Z_PK. */
  entryTags: Map<number, string[]>;
}

/** Links up from a category to its ancestors; a path shows this many names above its own. */
const maxAncestors = 10;

function ownTypeByName(name: string): number {
  const lower = name.toLowerCase();
  if (systemCategoryName.test(lower)) return 0;
  return incomeCategoryStart.test(lower) ? 2 : 1;
}

export async function readQuickenTags(s: QuickenSchema): Promise<QuickenTags> {
  const out: QuickenTags = { categories: new Map(), ordered: [], entryTags: new Map() };
  if (!s.hasTable("ZTAG")) return out;
  const rows = await s.query(
    `SELECT g.Z_PK, ${s.refs("ZTAG", "g", ["Z_ENT", "ZTYPE", "ZPARENTCATEGORY", "ZNAME"])} FROM ${s.from("ZTAG", "g")} ` +
      `WHERE ${s.live("ZTAG", "g")}`,
  );
  const categoryEnt = s.has("ZTAG", "Z_ENT") ? s.entity("CategoryTag") : undefined;
  const userEnt = s.has("ZTAG", "Z_ENT") ? s.entity("UserTag") : undefined;
  const typed = s.has("ZTAG", "ZTYPE");
  interface Raw {
    pk: number;
    name: string | undefined;
    parent: number | undefined;
    own: number;
  }
  const raws = new Map<number, Raw>();
  const order: Raw[] = [];
  const userTags = new Map<number, string>();
  for (const r of rows) {
    const pk = keyValue(r.Z_PK);
    if (pk === undefined) continue;
    const ent = keyValue(r.Z_ENT);
    if (userEnt !== undefined && ent === userEnt) userTags.set(pk, trimmedText(r.ZNAME) ?? "");
    if (categoryEnt !== undefined && ent !== categoryEnt) continue;
    const name = trimmedText(r.ZNAME);
    let own: number;
    try {
      own = typed ? numberValue(r.ZTYPE) : ownTypeByName(name ?? "");
    } catch {
      own = 1;
    }
    const raw: Raw = { pk, name, parent: keyValue(r.ZPARENTCATEGORY), own };
    raws.set(pk, raw);
    order.push(raw);
  }
  for (const raw of order) {
    const names = [raw.name ?? "?"];
    let top = raw;
    for (let up = 0, at = raw; up < maxAncestors && at.parent !== undefined; up++) {
      const parent = raws.get(at.parent);
      if (!parent) break;
      names.unshift(parent.name ?? "?");
      top = at = parent;
    }
    const node: CategoryNode = {
      path: names.join(":"),
      ownName: raw.name ?? "",
      system: raw.own === 0 && top.own === 0,
      income: top.own === 2,
    };
    out.categories.set(raw.pk, node);
    out.ordered.push(node);
  }
  await readEntryTags(s, userTags, out.entryTags);
  return out;
}

async function readEntryTags(s: QuickenSchema, userTags: Map<number, string>, entryTags: Map<number, string[]>): Promise<void> {
  const tables = await s.query(
    `SELECT name, sql FROM ${s.prefix}sqlite_master WHERE type = 'table' AND name LIKE 'Z\\_%USERTAGS' ESCAPE '\\'`,
  );
  for (const t of tables) {
    const name = String(t.name);
    // A name from the file enters SQL only in the one shape Core Data gives it.
    if (!userTagsTable.test(name)) continue;
    const sql = typeof t.sql === "string" ? t.sql : "";
    const entryCol = /Z_[0-9]+CASHFLOWTRANSACTIONENTRIES/i.exec(sql)?.[0];
    const tagCol = /(Z_[0-9]+USERTAGS[0-9]*)\s+INTEGER/i.exec(sql)?.[1];
    if (!entryCol || !tagCol) continue;
    for (const r of await s.query(`SELECT ${entryCol} AS e, ${tagCol} AS g FROM ${s.prefix}"${name}"`)) {
      const entry = keyValue(r.e);
      const tag = keyValue(r.g);
      const tagName = tag === undefined ? undefined : userTags.get(tag);
      if (entry === undefined || !tagName) continue;
      const list = entryTags.get(entry);
      if (list) list.push(tagName);
      else entryTags.set(entry, [tagName]);
    }
  }
}
