// The price chart (lightweight-charts, loaded as the global LightweightCharts from vendor/) with
// its symbol picker and timeframe selector. The chart keeps the user's zoom across refreshes and
// fits the candles again only when the symbol or timeframe changes. Without the chart library the
// panel says so and the rest of the page works on.

import { price, setText } from "./format.js";

export const TIMEFRAMES = ["M1", "M5", "M15", "M30", "H1", "H4", "D1", "W1", "MN"];
const DEFAULT_TIMEFRAME = "M5";

const container = document.getElementById("chart");
const placeholder = document.getElementById("chart-placeholder");
const symbolSelect = document.getElementById("symbol-select");
const timeframeGroup = document.getElementById("timeframe-select");
const lastPrice = document.getElementById("last-price");

let chart = null;
let series = null;
let shownKey = "";  // symbol and timeframe of the candles on screen
let timeframe = DEFAULT_TIMEFRAME;
let selectedSymbol = "";
let selectionListener = () => {};

// ---- selection (symbol picker and timeframe buttons) -------------------------------------------

export function selection() {
  return { symbol: selectedSymbol, timeframe };
}

export function onSelectionChange(listener) {
  selectionListener = listener;
}

function buildTimeframeButtons() {
  for (const code of TIMEFRAMES) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = code;
    button.dataset.timeframe = code;
    button.setAttribute("role", "radio");
    button.addEventListener("click", () => {
      if (code === timeframe) return;
      timeframe = code;
      markTimeframe();
      selectionListener();
    });
    timeframeGroup.appendChild(button);
  }
  markTimeframe();
}

function markTimeframe() {
  for (const button of timeframeGroup.children) {
    const active = button.dataset.timeframe === timeframe;
    button.classList.toggle("active", active);
    button.setAttribute("aria-checked", active ? "true" : "false");
  }
}

symbolSelect.addEventListener("change", () => {
  selectedSymbol = symbolSelect.value;
  selectionListener();
});

export function setSymbols(symbols) {
  const names = Array.isArray(symbols) ? symbols.filter((name) => typeof name === "string" && name) : [];
  names.sort(new Intl.Collator("fr", { numeric: true }).compare);  // "Boom 300" before "Boom 1000"
  symbolSelect.replaceChildren();
  for (const name of names) symbolSelect.appendChild(new Option(name, name));
  if (names.length === 0) symbolSelect.appendChild(new Option("--", ""));
  symbolSelect.disabled = names.length === 0;
  if (selectedSymbol && names.includes(selectedSymbol)) symbolSelect.value = selectedSymbol;
}

// The application tells which symbol a snapshot shows (its default one for an empty request).
export function showSymbol(symbol) {
  if (typeof symbol !== "string" || !symbol) return;
  if (![...symbolSelect.options].some((option) => option.value === symbol)) {
    symbolSelect.appendChild(new Option(symbol, symbol));
    symbolSelect.disabled = false;
  }
  if (!selectedSymbol) selectedSymbol = symbol;
  if (symbolSelect.value !== selectedSymbol) symbolSelect.value = selectedSymbol;
}

export function resetSelection() {
  selectedSymbol = "";
  setSymbols([]);
}

// ---- chart ---------------------------------------------------------------------------------

function createChart() {
  const library = window.LightweightCharts;
  if (!library || typeof library.createChart !== "function") return false;
  chart = library.createChart(container, {
    autoSize: true,
    layout: {
      background: { type: "solid", color: "#050f21" },
      textColor: "#8da2c4",
      fontSize: 11,
    },
    grid: {
      vertLines: { color: "rgba(34, 60, 102, 0.35)" },
      horzLines: { color: "rgba(34, 60, 102, 0.35)" },
    },
    rightPriceScale: { borderColor: "#12284a", scaleMargins: { top: 0.08, bottom: 0.08 } },
    timeScale: { borderColor: "#12284a", timeVisible: true, secondsVisible: false },
    crosshair: { mode: 0 },
  });
  series = chart.addSeries(library.CandlestickSeries, {
    upColor: "#22d39b",
    downColor: "#ff4d6a",
    borderVisible: false,
    wickUpColor: "#22d39b",
    wickDownColor: "#ff4d6a",
    priceFormat: { type: "price", precision: 5, minMove: 0.00001 },
  });
  return true;
}

// Chart bars arrive oldest first with times in epoch seconds; the chart wants whole, strictly
// increasing seconds, so duplicates keep the later bar and incoherent rows are dropped.
function chartRows(candles) {
  const rows = [];
  for (const candle of Array.isArray(candles) ? candles : []) {
    const row = {
      time: Math.floor(Number(candle.time)),
      open: Number(candle.open),
      high: Number(candle.high),
      low: Number(candle.low),
      close: Number(candle.close),
    };
    if (![row.time, row.open, row.high, row.low, row.close].every(Number.isFinite)) continue;
    const previous = rows[rows.length - 1];
    if (previous && previous.time > row.time) continue;
    if (previous && previous.time === row.time) rows[rows.length - 1] = row;
    else rows.push(row);
  }
  return rows;
}

function precisionFor(rows) {
  const last = rows.length ? Math.abs(rows[rows.length - 1].close) : 1;
  return last >= 10000 ? 2 : last >= 100 ? 3 : 5;
}

function showPlaceholder(text) {
  setText(placeholder, text);
  placeholder.hidden = false;
}

export function showCandles(symbol, shownTimeframe, candles) {
  const rows = chartRows(candles);
  container.dataset.candles = String(rows.length);
  container.dataset.symbol = symbol || "";
  container.dataset.timeframe = shownTimeframe;
  if (!chart && !createChart()) {
    showPlaceholder("Graphique indisponible: la bibliotheque lightweight-charts n'est pas installee.");
    return;
  }
  const precision = precisionFor(rows);
  series.applyOptions({ priceFormat: { type: "price", precision, minMove: Math.pow(10, -precision) } });
  series.setData(rows);
  const key = symbol + "|" + shownTimeframe;
  if (key !== shownKey) {
    chart.timeScale().fitContent();
    shownKey = key;
  }
  if (rows.length === 0) showPlaceholder("Aucune bougie disponible pour " + symbol + " " + shownTimeframe);
  else placeholder.hidden = true;
  setText(lastPrice, rows.length ? price(rows[rows.length - 1].close) : "");
}

export function clearChart(message) {
  if (series) series.setData([]);
  shownKey = "";
  container.dataset.candles = "0";
  setText(lastPrice, "");
  showPlaceholder(message);
}

buildTimeframeButtons();
