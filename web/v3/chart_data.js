// What the chart shows, without the DOM: the rows lightweight-charts accepts, the decimals of its
// prices and the chart's options, with its locale fixed to the page's own.

import { LOCALE, priceDecimals, validDigits } from "./format.js";

export const TIMEFRAMES = ["M1", "M5", "M15", "M30", "H1", "H4", "D1", "W1", "MN"];
export const DEFAULT_TIMEFRAME = "M5";
// What a chart host shows instead when the page has no chart library.
export const NO_CHART_LIBRARY = "Graphique indisponible: la bibliotheque lightweight-charts n'est pas installee.";

// A number, or a text that reads as one; anything else (null, "", true) is absent, never 0.
function numberOf(value) {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value.trim() !== "") return Number(value);
  return NaN;
}

// Chart bars arrive oldest first with times in epoch seconds; the chart wants whole, strictly
// increasing seconds, so duplicates keep the later bar and incoherent rows are dropped.
export function chartRows(candles) {
  const rows = [];
  for (const candle of Array.isArray(candles) ? candles : []) {
    if (!candle || typeof candle !== "object") continue;
    const row = {
      time: Math.floor(numberOf(candle.time)),
      open: numberOf(candle.open),
      high: numberOf(candle.high),
      low: numberOf(candle.low),
      close: numberOf(candle.close),
    };
    if (![row.time, row.open, row.high, row.low, row.close].every(Number.isFinite)) continue;
    const previous = rows[rows.length - 1];
    if (previous && previous.time > row.time) continue;
    if (previous && previous.time === row.time) rows[rows.length - 1] = row;
    else rows.push(row);
  }
  return rows;
}

// The decimals of every price the chart writes (its price axis, its legend, the last price and a
// dragged line's title): the symbol's own `digits` when the program gave them, else the price
// texts' rule from the last close.
export function chartDigits(rows, digits) {
  if (validDigits(digits)) return digits;
  return priceDecimals(rows.length ? rows[rows.length - 1].close : NaN);
}

export function priceFormatFor(rows, digits) {
  const precision = chartDigits(rows, digits);
  return { type: "price", precision, minMove: Number("1e-" + precision) };  // exactly 0.00001, not 10 ** -5
}

// lightweight-charts takes navigator.language as its locale unless told otherwise; a window may
// report a process locale such as "C" there, which Intl refuses while the chart draws.
export function chartOptions() {
  return {
    autoSize: true,
    localization: { locale: LOCALE },
    layout: {
      background: { type: "solid", color: "#050f21" },
      textColor: "#8da2c4",
      fontSize: 11,
      // The library's logo brings an inline <style> the page's policy refuses; the credit is in index.html.
      attributionLogo: false,
    },
    grid: {
      vertLines: { color: "rgba(34, 60, 102, 0.35)" },
      horzLines: { color: "rgba(34, 60, 102, 0.35)" },
    },
    rightPriceScale: { borderColor: "#12284a", scaleMargins: { top: 0.08, bottom: 0.08 } },
    timeScale: { borderColor: "#12284a", timeVisible: true, secondsVisible: false },
    crosshair: { mode: 0 },
  };
}

export const CANDLE_SERIES_OPTIONS = {
  upColor: "#22d39b",
  downColor: "#ff4d6a",
  borderVisible: false,
  wickUpColor: "#22d39b",
  wickDownColor: "#ff4d6a",
  priceFormat: { type: "price", precision: 5, minMove: 0.00001 },
};
