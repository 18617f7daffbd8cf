// Number, price and time texts shared by the panels. Pure functions, no DOM. A value that is not a
// finite number is shown as "--" rather than as 0, since absent is not zero.
//
// Every Intl format here is built from LOCALE, never from the browser's language: the page's texts
// are French, and a window may report a process locale such as "C" that Intl refuses as a language
// tag (RangeError) — which once left the chart empty under WebKitGTK with LANG=C.UTF-8.

import { isNumber } from "./values.js";

export const LOCALE = "fr-FR";

const DASH = "--";
const twoDecimals = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const clockFormat = new Intl.DateTimeFormat(LOCALE, {
  hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23",
});
const dayClockFormat = new Intl.DateTimeFormat(LOCALE, {
  day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23",
});
const collator = new Intl.Collator(LOCALE, { numeric: true });
const utcFormat = new Intl.DateTimeFormat(LOCALE, {
  year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23", timeZone: "UTC",
});

export function money(value, currency = "") {
  if (!isNumber(value)) return DASH;
  const text = twoDecimals.format(value);
  return currency ? text + " " + currency : text;
}

export function percent(value) {
  if (!isNumber(value)) return DASH;
  return twoDecimals.format(value) + "\u00a0%";
}

export function signedMoney(value) {
  if (!isNumber(value)) return DASH;
  return (value > 0 ? "+" : "") + money(value);
}

// The decimals a price of this size usually needs (5 for currencies, 3 from 100, 2 for indices
// from 10000): the one rule for the price texts and the chart's price scale.
export function priceDecimals(value) {
  const size = isNumber(value) ? Math.abs(value) : 1;
  return size >= 10000 ? 2 : size >= 100 ? 3 : 5;
}

export function price(value) {
  if (!isNumber(value)) return DASH;
  return value.toFixed(priceDecimals(value));
}

// Lots as the broker's grid has them: synthetic indices trade 0.001 lot, which two decimals would
// show as 0; eight decimals only drop the binary noise (0.1 + 0.2 is 0.3).
export function volume(value) {
  if (!isNumber(value)) return DASH;
  return String(Number(value.toFixed(8)));
}

// A stop or target of 0 means none; `digits`, when given, as in fixedPrice.
export function optionalPrice(value, digits) {
  return isNumber(value) && value !== 0 ? fixedPrice(value, digits) : DASH;
}

// "14:03:07", for the page's own log lines.
export function clockTime(date = new Date()) {
  return clockFormat.format(date);
}

// Natural order of names: "Boom 300" before "Boom 1000".
export function naturalCompare(left, right) {
  return collator.compare(left, right);
}

// Whether `digits` is a symbol's number of decimals as the program gives it.
export function validDigits(digits) {
  return Number.isInteger(digits) && digits >= 0 && digits <= 10;
}

// A price with the symbol's own decimals when the program gave them, the usual rule otherwise.
export function fixedPrice(value, digits) {
  if (!isNumber(value)) return DASH;
  return validDigits(digits) ? value.toFixed(digits) : price(value);
}

// "14:03:07" for a time in seconds since the epoch; "--" for anything else.
export function epochClockTime(seconds) {
  return isNumber(seconds) ? clockTime(new Date(seconds * 1000)) : DASH;
}

// "05/01 14:03" for a time in seconds since the epoch, for lists that span several days; "--" for
// anything else.
export function epochDayTime(seconds) {
  return isNumber(seconds) ? dayClockFormat.format(new Date(seconds * 1000)) : DASH;
}

// A number typed in a field: null when empty, NaN when it does not read as a number. A decimal
// comma reads as a point, as the page's own figures write it.
export function typedNumber(text) {
  const written = String(text ?? "").trim().replace(/\s/g, "");
  if (written === "") return null;
  if (!/^[-+]?(\d+([.,]\d*)?|[.,]\d+)([eE][-+]?\d+)?$/.test(written)) return NaN;
  return Number(written.replace(",", "."));
}

// "05/01/2026 12:00 UTC" for an ISO UTC text ("2026-01-05T12:00:00Z") or a time in seconds since
// the epoch: a simulated clock's times are the program's UTC, not the browser's local time.
export function utcDateTime(value) {
  const milliseconds = isNumber(value) ? value * 1000 : typeof value === "string" && value.trim() ? Date.parse(value) : NaN;
  if (!Number.isFinite(milliseconds)) return DASH;
  return utcFormat.format(new Date(milliseconds)) + " UTC";
}
