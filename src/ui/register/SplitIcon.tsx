// The split button's fork, drawn rather than typed: no stock font carries the
// "⑂" character, which showed as an empty box.
export function SplitIcon() {
  return (
    <svg className="icon" width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" focusable="false">
      <path d="M7 13V7M7 7L3 2M7 7l4-5" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
