// The card of online quotes in the price dialog. This version has no quote
// service to ask, so the card says so; typed and imported prices still work.
export const noQuoteServiceText =
  "No quote service is set up in this version, so no quotes are downloaded: enter prices above or import a price file.";

export function OnlineQuotesCard() {
  return (
    <div className="card online-quotes">
      <b>Online quotes </b>
      <p className="muted">{noQuoteServiceText}</p>
    </div>
  );
}
