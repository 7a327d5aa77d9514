// One press, one save: a second Enter or click that comes while a save is on its way does nothing (a dialog's
// form submitted twice made two schedules, two buys). A dialog that closes once its save has succeeded stays shut
// to presses until it is gone; a failed save lets the user correct it and try again.
import { useRef } from "react";

/** `save` guarded so that it runs once at a time; it answers whether it succeeded. */
export function useSaveOnce(save: () => Promise<boolean>): () => void {
  const busy = useRef(false);
  return () => {
    if (busy.current) return;
    busy.current = true;
    void save().then(
      (ok) => {
        if (!ok) busy.current = false;
      },
      () => {
        busy.current = false;
      },
    );
  };
}
