// The one question asked before a credential is written into the data file,
// when the desktop keyring cannot keep it. No means: this session only.
import { confirmWithUser } from "./dialogs";

export function askToStoreInDataFile(what: string): () => boolean {
  return () =>
    confirmWithUser(
      `No system keychain is available to keep the ${what}. Store it in the data file instead? It is not encrypted there, and every backup and copy of the file carries it. Choose Cancel to keep it for this session only.`,
    );
}
