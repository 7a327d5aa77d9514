// The currency texts a bank file writes beside an amount: a currency sign
// ("€", "US$"), an ISO 4217 code (today's, and the ones old statements still
// carry) or a local symbol written in letters ("zł", "Kč", "د.ا."). Other
// letters beside digits are no currency: an ISIN such as "LU0378449770" or an
// account number is not an amount. No React.

const isoCodes = new Set(
  (
    "AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BOV BRL BSD BTN BWP BYN BZD CAD CDF " +
    "CHE CHF CHW CLF CLP CNY COP COU CRC CUC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB EUR FJD FKP GBP GEL GHS GIP GMD " +
    "GNF GTQ GYD HKD HNL HRK HTG HUF IDR ILS INR IQD IRR ISK JMD JOD JPY KES KGS KHR KMF KPW KRW KWD KYD KZT LAK LBP " +
    "LKR LRD LSL LYD MAD MDL MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MXV MYR MZN NAD NGN NIO NOK NPR NZD OMR PAB PEN " +
    "PGK PHP PKR PLN PYG QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLE SLL SOS SRD SSP STN SVC SYP SZL THB TJS " +
    "TMT TND TOP TRY TTD TWD TZS UAH UGX USD USN UYI UYU UYW UZS VED VES VND VUV WST XAF XAG XAU XCD XCG XDR XOF XPD " +
    "XPF XPT XSU XUA YER ZAR ZMW ZWG ZWL " +
    // Withdrawn codes that older statements still show.
    "ATS BEF BYR CYP DEM EEK ESP FIM FRF GRD IEP ITL LTL LUF LVL MRO MTL NLG PTE ROL RUR SIT SKK STD TRL VEF ZMK"
  ).split(" "),
);

/** Codes that name today's currency under an old code: Russian banks still write RUR for the rouble. */
const sameAs: ReadonlyMap<string, string> = new Map([["RUR", "RUB"]]);

/** Local symbols in letters, lower case, without their dots. */
const localSymbols = new Set([
  "zł", "kč", "ft", "kr", "lei", "lv", "лв", "din", "дин", "ден", "руб", "р", "грн", "rs", "rp", "rm", "fr", "sfr", "kn",
  "dh", "tl", "сом", "r", "円", "元", "원",
  "دا", "دإ", "رس", "دك", "جم", "رق", "دب", "رع", "دت", "دم", "دج", "لل", "عد",
]);

/** A currency sign, with at most three letters on each side ("US$", "HK$", "R$"). */
const signed = /^\p{L}{0,3}\p{Sc}\p{L}{0,3}$/u;

/** Whether a text beside an amount (signs, blanks, dots and invisible marks removed) names a currency. */
export function isCurrencyText(text: string): boolean {
  return isoCodes.has(text.toUpperCase()) || localSymbols.has(text.toLowerCase()) || signed.test(text);
}

/**
 * Signs and symbols that name one currency alone, lower case; "$", "¥", "kr" and "fr" name several and are
 * left out.
 */
const namedBySymbol: ReadonlyMap<string, string> = new Map([
  ["£", "GBP"], ["€", "EUR"], ["₹", "INR"], ["₩", "KRW"], ["₽", "RUB"], ["₺", "TRY"], ["₪", "ILS"], ["₴", "UAH"],
  ["₫", "VND"], ["₱", "PHP"], ["₦", "NGN"], ["฿", "THB"], ["₸", "KZT"], ["₾", "GEL"],
  ["us$", "USD"], ["ca$", "CAD"], ["au$", "AUD"], ["a$", "AUD"], ["nz$", "NZD"], ["hk$", "HKD"], ["s$", "SGD"], ["r$", "BRL"],
  ["zł", "PLN"], ["kč", "CZK"], ["ft", "HUF"], ["円", "JPY"], ["元", "CNY"], ["원", "KRW"], ["лв", "BGN"], ["грн", "UAH"],
  ["руб", "RUB"], ["kn", "HRK"], ["lei", "RON"], ["sfr", "CHF"], ["rp", "IDR"], ["rm", "MYR"], ["tl", "TRY"],
]);

/** Whether a cell is an ISO 4217 code alone, in upper case: a currency column's cell. */
export function isCurrencyCode(cell: string): boolean {
  return cell.length === 3 && cell === cell.toUpperCase() && isoCodes.has(cell);
}

/** The ISO 4217 code a currency text names (as `isCurrencyText` takes it), undefined when it names none or several. */
export function currencyCodeOf(text: string): string | undefined {
  const upper = text.toUpperCase();
  if (isoCodes.has(upper)) return sameAs.get(upper) ?? upper;
  return namedBySymbol.get(text.toLowerCase());
}
