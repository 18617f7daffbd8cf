// Number and text formatting shared by the panels. Pure functions; a value that is not a finite
// number is shown as "--" rather than as 0, since absent is not zero.

const DASH = "--";

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

export function money(value, currency = "") {
  if (!isNumber(value)) return DASH;
  const text = value.toLocaleString("fr-FR", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return currency ? text + " " + currency : text;
}

export function percent(value) {
  if (!isNumber(value)) return DASH;
  return value.toLocaleString("fr-FR", { minimumFractionDigits: 2, maximumFractionDigits: 2 }) + "\u00a0%";
}

// Prices carry as many decimals as their size usually needs (5 for currencies, 2 for indices).
export function price(value) {
  if (!isNumber(value)) return DASH;
  const size = Math.abs(value);
  const decimals = size >= 10000 ? 2 : size >= 100 ? 3 : 5;
  return value.toFixed(decimals);
}

export function volume(value) {
  if (!isNumber(value)) return DASH;
  return String(Number(value.toFixed(2)));
}

// A stop or target of 0 means none.
export function optionalPrice(value) {
  return isNumber(value) && value !== 0 ? price(value) : DASH;
}

export function signedMoney(value) {
  if (!isNumber(value)) return DASH;
  return (value > 0 ? "+" : "") + money(value);
}

export function clockTime(date = new Date()) {
  return date.toLocaleTimeString("fr-FR", { hour12: false });
}

// Sets a text only when it changed, so periodic refreshes never repaint an unchanged value.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}
