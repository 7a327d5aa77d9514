// The notice of currencies that were converted one to one for want of any rate.
export function MissingRates({ codes }: { codes: readonly string[] }) {
  if (codes.length === 0) return null;
  return (
    <div className="card warn">
      No exchange rate for {codes.join(", ")} — those amounts are shown 1:1. Add rates in Settings.
    </div>
  );
}
