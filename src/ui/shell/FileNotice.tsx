// What the back end tells of the data file beyond a command's answer, whole and until the user acts on it:
// a file let go while open stands in for every screen (none can show anything), with the ways on (the
// copy of the window's books, the file now at the path); a note of the open or of the last close shows
// above the screen until dismissed.
import { useState } from "react";
import { rowsOfSetAsideLog, switchDataFile, type FileNote } from "../../core/bridge";
import { errorText } from "../../core/desktop";

export function FileNotice({ note, onDismiss }: { note: FileNote; onDismiss?: () => void }) {
  const [failed, setFailed] = useState<string | null>(null);
  const [made, setMade] = useState<string | null>(null);
  const [making, setMaking] = useState(false);
  const rowsBack = async () => {
    setMaking(true);
    setFailed(null);
    try {
      setMade(await rowsOfSetAsideLog(note.aside));
    } catch (e) {
      setFailed(errorText(e));
    } finally {
      setMaking(false);
    }
  };
  const open = async (path: string) => {
    try {
      await switchDataFile("open", path);
      location.reload();
    } catch (e) {
      setFailed(errorText(e));
    }
  };
  return (
    <div className="file-notice" role="alert">
      <p>{note.message}</p>
      {made !== null && (
        <p>
          The set-aside rows, with the rest of the books, are in {made}, checked by SQLite. Open it to see them.
        </p>
      )}
      {failed !== null && <p>{failed}</p>}
      <div className="actions">
        {note.aside !== "" && made === null && (
          <button type="button" disabled={making} onClick={() => void rowsBack()}>
            {making ? "Making a file of the set-aside rows…" : "Get the set-aside rows back"}
          </button>
        )}
        {made !== null && (
          <button type="button" onClick={() => void open(made)}>
            Open the file with the set-aside rows
          </button>
        )}
        {note.kept !== "" && (
          <button type="button" onClick={() => void open(note.kept)}>
            Open the kept copy
          </button>
        )}
        {note.letGo && (
          <button type="button" onClick={() => void open(note.path)}>
            Open the file now at its path
          </button>
        )}
        {onDismiss && (
          <button type="button" onClick={onDismiss}>
            Dismiss
          </button>
        )}
      </div>
    </div>
  );
}
