// Where the online services keep their one credential each: in the desktop
// keyring when it keeps the value, else, only when the user agrees, in the data
// file's meta table (every backup and copy of the file then carries it), else
// for this session only. The meta "where" key records the place; a credential
// found in the data file moves to the keyring as soon as the keyring works.
import { deleteMeta, setMeta, type DbHandle } from "../core/db/db";
import { dbPath } from "../core/db/desktopDriver";
import { invokeCommand, isDesktop } from "../core/bridge";

export type SecretPlace = "keychain" | "file" | "session";

export interface SecretKeys {
  /** Meta key of the credential itself, used only when it is kept in the data file. */
  value: string;
  /** Meta key recording "keychain" or "file". */
  where: string;
}

export const simpleFinSecretKeys: SecretKeys = { value: "secret:simplefin_access_url", where: "secret:simplefin_store" };
export const alphaVantageSecretKeys: SecretKeys = { value: "secret:alphavantage_key", where: "secret:alphavantage_store" };

/** Asked when the keyring cannot keep a credential: true stores it in the data file. */
export type AllowFileStore = () => boolean | Promise<boolean>;

export interface SecretStore {
  where(): Promise<SecretPlace | null>;
  get(): Promise<string | null>;
  set(value: string, allowFile?: AllowFileStore): Promise<SecretPlace>;
  clear(): Promise<void>;
}

export interface Keychain {
  get(): Promise<string | null>;
  set(value: string): Promise<void>;
  clear(): Promise<void>;
}

export const keychainDidNotKeep = "keychain did not keep the value";

export async function readMetaValue(db: DbHandle, key: string): Promise<string | null> {
  const row = await db.get<{ value: string | null }>("SELECT value FROM meta WHERE key = ?", [key]);
  return row?.value ?? null;
}

export function fileSecretStore(db: DbHandle, keys: SecretKeys = simpleFinSecretKeys): SecretStore {
  const get = () => readMetaValue(db, keys.value);
  return {
    async where() {
      const v = await get();
      return v ? "file" : null;
    },
    get,
    async set(value) {
      await setMeta(db, keys.value, value);
      return "file";
    },
    async clear() {
      await deleteMeta(db, keys.value);
    },
  };
}

// Credentials the user chose not to write to the data file, for this run of
// the program only, by keyring key (service and data-file path).
const sessionSecrets = new Map<string, string>();

export function keychainSecretStore(
  db: DbHandle,
  keychain: Keychain,
  keys: SecretKeys = simpleFinSecretKeys,
  sessionKey = keys.value,
): SecretStore {
  const file = fileSecretStore(db, keys);
  const recorded = () => readMetaValue(db, keys.where);

  // The keyring must give back exactly what it was given before anything else moves.
  const keepInKeychain = async (value: string) => {
    await keychain.set(value);
    if ((await keychain.get()) !== value) throw new Error(keychainDidNotKeep);
    await file.clear();
    sessionSecrets.delete(sessionKey);
    await setMeta(db, keys.where, "keychain");
  };

  return {
    async where() {
      if ((await recorded()) === "keychain") return "keychain";
      if (sessionSecrets.has(sessionKey)) return "session";
      return file.where();
    },
    async get() {
      if ((await recorded()) === "keychain") return keychain.get();
      const session = sessionSecrets.get(sessionKey);
      if (session !== undefined) return session;
      const stored = await file.get();
      if (stored) {
        try {
          await keepInKeychain(stored);
        } catch {
          // Still no keyring: the copy in the data file stays where the user put it.
        }
      }
      return stored;
    },
    async set(value, allowFile) {
      try {
        await keepInKeychain(value);
        return "keychain";
      } catch {
        if (allowFile && (await allowFile())) {
          sessionSecrets.delete(sessionKey);
          await file.set(value);
          await setMeta(db, keys.where, "file");
          return "file";
        }
        sessionSecrets.set(sessionKey, value);
        await file.clear();
        await deleteMeta(db, keys.where);
        return "session";
      }
    },
    async clear() {
      if ((await recorded()) === "keychain") {
        try {
          await keychain.clear();
        } catch {
          // The record goes all the same: a keyring that fails now cannot be helped here.
        }
      }
      sessionSecrets.delete(sessionKey);
      await file.clear();
      await deleteMeta(db, keys.where);
    },
  };
}

/** The backend's keyring item under `key` (a service word, a colon and the data file's path). */
export function backendKeychain(key: string): Keychain {
  return {
    get: () => invokeCommand<string | null>("secret_get", { key }),
    set: async (value) => {
      await invokeCommand("secret_set", { key, value });
    },
    clear: async () => {
      await invokeCommand("secret_clear", { key });
    },
  };
}

export async function openSecretStore(
  db: DbHandle,
  service = "simplefin",
  keys: SecretKeys = simpleFinSecretKeys,
): Promise<SecretStore> {
  // Browser mode has no keyring and its data file lives in memory only.
  if (!isDesktop) return fileSecretStore(db, keys);
  const key = `${service}:${await dbPath()}`;
  return keychainSecretStore(db, backendKeychain(key), keys, key);
}

export function openQuoteKeyStore(db: DbHandle): Promise<SecretStore> {
  return openSecretStore(db, "alphavantage", alphaVantageSecretKeys);
}
