// The File menu in the sidebar's brand row: undo and redo with the labels of the
// next steps and, in the desktop window, new, open, save-a-copy and recent data
// files. Every file action has the back end switch its data file, then reloads
// the page, which boots again on the new file.
import { Fragment, useEffect, useRef, useState } from "react";
import { isDesktop, pickPath, recentFiles, switchDataFile } from "../../core/bridge";
import { errorText } from "../../core/desktop";
import { isDamagedFileFailure } from "../../core/plainWords";
import { nextRedoLabel, nextUndoLabel } from "../../core/db/undo";
import { useApp } from "./context";
import { useAsync } from "./useAsync";

export const dataFileExtensions = ["varnel", "sqlite3", "sqlite", "db"];

export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** "varnel.sqlite3" → "varnel copy.sqlite3"; "finances" → "finances copy". */
export function copyName(path: string): string {
  const name = baseName(path);
  const m = /\.[A-Za-z0-9_]+$/.exec(name);
  return m ? `${name.slice(0, m.index)} copy${m[0]}` : `${name} copy`;
}

type FileMode = "new" | "open" | "saveas";

export function FileMenu(props: {
  onUndo: () => void;
  onRedo: () => void;
  /** A file that could not be opened for what it holds: the shell offers its recovery choices. */
  onDamaged: (path: string, error: string) => void;
}) {
  const { db, dbPath, version, notify } = useApp();
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const open = pos !== null;
  // Loaded each time the menu opens; a closed menu keeps what it showed last.
  const recent = useAsync(() => (open ? recentFiles() : undefined), [open, version, db]) ?? [];
  const undoLabel = useAsync(() => (open ? nextUndoLabel(db) : undefined), [open, version, db]) ?? null;
  const redoLabel = useAsync(() => (open ? nextRedoLabel(db) : undefined), [open, version, db]) ?? null;

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setPos(null);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const fileAction = async (mode: FileMode, given?: string) => {
    setPos(null);
    let path: string | null = given ?? null;
    try {
      if (path === null) {
        if (mode === "open") path = await pickPath("open", "Open data file", dataFileExtensions);
        else if (mode === "new") path = await pickPath("save", "New data file", dataFileExtensions, "Finances.varnel");
        else path = await pickPath("save", "Save a copy as", dataFileExtensions, copyName(dbPath));
      }
    } catch {
      return; // a failing dialog shows nothing
    }
    if (path === null) return;
    try {
      await switchDataFile(mode, path);
      location.reload();
    } catch (e) {
      const text = errorText(e);
      if (mode === "open" && isDamagedFileFailure(text)) props.onDamaged(path, text);
      else notify(text);
    }
  };

  const item = (label: string, onClick: () => void, opts: { disabled?: boolean; hint?: string; title?: string } = {}) => (
    <button
      type="button"
      role="menuitem"
      disabled={opts.disabled}
      title={opts.title}
      onClick={() => {
        setPos(null);
        onClick();
      }}
    >
      <span>{label}</span>
      {opts.hint && <kbd>{opts.hint}</kbd>}
    </button>
  );
  const others = recent.filter((p) => p !== dbPath);

  return (
    <div className="menu" ref={menuRef}>
      <button
        type="button"
        className="ghost small"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label="File menu"
        onClick={(e) => {
          if (open) return setPos(null);
          const r = e.currentTarget.getBoundingClientRect();
          setPos({ top: r.bottom + 4, left: r.left });
        }}
      >
        File ▾
      </button>
      {pos && (
        <div className="menu-pop" role="menu" style={{ top: pos.top, left: pos.left }}>
          {item(`Undo ${undoLabel ?? ""}`, props.onUndo, { disabled: undoLabel === null, hint: "Ctrl+Z" })}
          {item(`Redo ${redoLabel ?? ""}`, props.onRedo, { disabled: redoLabel === null, hint: "Ctrl+Shift+Z" })}
          <hr />
          {isDesktop && (
            <>
              {item("New file…", () => void fileAction("new"))}
              {item("Open…", () => void fileAction("open"))}
              {item("Save a copy as…", () => void fileAction("saveas"))}
              {others.length > 0 && (
                <>
                  <hr />
                  <div className="menu-head">Recent</div>
                  {others.map((p) => (
                    <Fragment key={p}>{item(baseName(p), () => void fileAction("open", p), { title: p })}</Fragment>
                  ))}
                </>
              )}
            </>
          )}
          {!isDesktop && <div className="menu-head">File commands need the desktop app</div>}
          <hr />
          <div className="menu-head" title={dbPath}>
            Current: {baseName(dbPath)}
          </div>
        </div>
      )}
    </div>
  );
}
