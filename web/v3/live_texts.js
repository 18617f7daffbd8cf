// The account panel's and the positions table's texts, without the DOM.

import { fixedPrice, money, percent, volume, optionalPrice, signedMoney } from "./format.js";

export const METRIC_KEYS = ["balance", "equity", "margin_free", "margin_level"];

// The text of one account figure; null for a value that is not a number, so the panel keeps its
// last reading instead of showing a gap.
export function metricText(key, value, currency) {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return key === "margin_level" ? percent(value) : money(value, currency);
}

export function performanceText(performance) {
  if (!performance || typeof performance !== "object") return null;
  const parts = [
    "resultat " + signedMoney(performance.net_profit),
    "reussite " + percent(performance.win_rate),
    "drawdown " + percent(performance.drawdown),
    (Number.isFinite(performance.trades) ? performance.trades : "--") + " trades",
  ];
  return "Performance 30 jours: " + parts.join(" \u00b7 ");
}

// Each column's key and how its cell reads; prices with the symbol's own decimals ("digits", null
// when the terminal did not tell them).
export const POSITION_COLUMNS = [
  ["ticket", (value) => String(value)],
  ["symbol", (value) => String(value)],
  ["side", (value) => String(value)],
  ["volume", volume],
  ["entry", fixedPrice],
  ["current", fixedPrice],
  ["stop_loss", optionalPrice],
  ["take_profit", optionalPrice],
  ["profit", signedMoney],
];

// The cell texts of one position, in column order.
export function positionCells(position) {
  return POSITION_COLUMNS.map(([key, render]) => render(position[key], position.digits));
}

// The header's pill for the terminal's link, from the snapshot's "link": hidden while attached (or
// without a link), else the program's own message, in warning during an outage and in failure when
// the terminal came back on another account.
export function linkStateView(link) {
  if (!link || typeof link !== "object" || typeof link.message !== "string" || link.message === "")
    return { hidden: true, text: "", tone: "" };
  return { hidden: false, text: link.message, tone: link.condition === "other_account" ? "failed" : "warn" };
}
