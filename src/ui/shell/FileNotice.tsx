// What the back end tells of the data file beyond a command's answer, whole and until the user acts on it:
// a file let go while open stands in for every screen (none can show anything), with the ways on (the
// copy of the window's books, the file now at the path); a note of the open or of the last close shows
// above the screen until dismissed.
import { useState } from "react";
import { switchDataFile, type FileNote } from "../../core/bridge";
import { errorText } from "../../core/desktop";

export function FileNotice({ note, onDismiss }: { note: FileNote; onDismiss?: () => void }) {
  const [failed, setFailed] = useState<string | null>(null);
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
      {failed !== null && <p>{failed}</p>}
      <div className="actions">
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
