// The price chart (lightweight-charts, loaded as the global LightweightCharts from vendor/) with
// its symbol picker and timeframe selector. The chart keeps the user's zoom across refreshes and
// fits the candles again only when the symbol or timeframe changes; scrolling to its left edge loads
// older bars (`chart_bars`). Over the candles it draws the open positions' entries, stops and
// targets, the analysed plan's levels and the day's entries and exits, and scales its prices to keep
// those lines in view (until the user scales the price axis by hand, which turns that off); a legend
// names the symbol, the timeframe and the hovered bar's prices. Every price it writes has the
// symbol's digits. The stop and target lines can be dragged to move them (chart_drag.js). Without
// the chart library the panel says so and the rest of the page works on. What the chart shows is
// decided in chart_data.js and chart_overlays.js; this file holds the DOM side.

import { call, pageFailure } from "./api.js";
import { fixedPrice, naturalCompare } from "./format.js";
import { setText } from "./dom.js";
import {
  TIMEFRAMES, DEFAULT_TIMEFRAME, chartRows, priceFormatFor, chartOptions, CANDLE_SERIES_OPTIONS, NO_CHART_LIBRARY,
} from "./chart_data.js";
import {
  LINE_COLORS, joinedRows, legendText, planLines, positionLines, rangeWithLines, tradeMarkers,
} from "./chart_overlays.js";
import { attachLineDrag, heldLine, lineGone, positionsUpdated } from "./chart_drag.js";

const container = document.getElementById("chart");
const placeholder = document.getElementById("chart-placeholder");
const symbolSelect = document.getElementById("symbol-select");
const timeframeGroup = document.getElementById("timeframe-select");
const lastPrice = document.getElementById("last-price");
const legend = document.getElementById("chart-legend");

// Older bars, loaded by scrolling left through `chart_bars`, this many at a time; near the left
// edge means within this many bars of the first one.
const OLDER_BARS = 200;
const LEFT_EDGE_BARS = 5;

let chart = null;
let series = null;
let shownKey = "";  // symbol and timeframe of the candles on screen
let timeframe = DEFAULT_TIMEFRAME;
let selectedSymbol = "";
let selectionListener = () => {};
let symbolListener = () => {};
let levelsListener = () => {};

// Called after a stop or target dragged on the chart was accepted by the program.
export function onLevelsChanged(listener) {
  levelsListener = listener;
}

// ---- selection (symbol picker and timeframe buttons) -------------------------------------------

export function selection() {
  return { symbol: selectedSymbol, timeframe };
}

// Called whenever the symbol or the timeframe changes (the chart needs a new snapshot).
export function onSelectionChange(listener) {
  selectionListener = listener;
}

// Called with the chart's symbol whenever it becomes another one: the user's pick, selectSymbol,
// or the program's default symbol shown first. Never for a refresh of the same symbol.
export function onSymbolChange(listener) {
  symbolListener = listener;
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
  symbolListener(selectedSymbol);
});

function offerSymbol(symbol) {
  if (![...symbolSelect.options].some((option) => option.value === symbol)) {
    symbolSelect.appendChild(new Option(symbol, symbol));
    symbolSelect.disabled = false;
  }
}

// Shows `symbol` as if the user had picked it. False when the chart shows it already.
export function selectSymbol(symbol) {
  if (typeof symbol !== "string" || !symbol || symbol === selectedSymbol) return false;
  offerSymbol(symbol);
  selectedSymbol = symbol;
  symbolSelect.value = symbol;
  selectionListener();
  symbolListener(symbol);
  return true;
}

export function setSymbols(symbols) {
  const names = Array.isArray(symbols) ? symbols.filter((name) => typeof name === "string" && name) : [];
  names.sort(naturalCompare);
  symbolSelect.replaceChildren();
  for (const name of names) symbolSelect.appendChild(new Option(name, name));
  if (names.length === 0) symbolSelect.appendChild(new Option("--", ""));
  symbolSelect.disabled = names.length === 0;
  if (selectedSymbol && names.includes(selectedSymbol)) symbolSelect.value = selectedSymbol;
}

// The application tells which symbol a snapshot shows (its default one for an empty request).
export function showSymbol(symbol) {
  if (typeof symbol !== "string" || !symbol) return;
  offerSymbol(symbol);
  const first = !selectedSymbol;
  if (first) selectedSymbol = symbol;
  if (symbolSelect.value !== selectedSymbol) symbolSelect.value = selectedSymbol;
  if (first) symbolListener(symbol);
}

export function resetSelection() {
  selectedSymbol = "";
  setSymbols([]);
}

// ---- chart ---------------------------------------------------------------------------------

function createChart() {
  const library = window.LightweightCharts;
  if (!library || typeof library.createChart !== "function") return false;
  chart = library.createChart(container, chartOptions());
  series = chart.addSeries(library.CandlestickSeries, { ...CANDLE_SERIES_OPTIONS, autoscaleInfoProvider: scaleWithLines });
  chart.subscribeCrosshairMove((param) => showLegend(param?.seriesData?.get(series)));
  chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
    if (range && range.from < LEFT_EDGE_BARS) loadOlderBars();
  });
  attachLineDrag({
    container, chart, series,
    lines: () => shownLines,
    positionOf: (ticket) => overlayPositions.find((position) => position.ticket === ticket) ?? null,
    redraw: drawLevels,
    changed: () => levelsListener(),
  });
  return true;
}

// The candles' own price range, widened to the lines drawn at their positions' and plan's levels
// (a line being dragged counts at its position's level, so the scale stays put under the mouse).
function scaleWithLines(candlesScale) {
  const scale = candlesScale();
  if (!scale) return scale;
  return { ...scale, priceRange: rangeWithLines(scale.priceRange, shownLines.map((line) => line.price)) };
}

// Every price the chart writes, on the price axis's decimals.
function chartPrice(value) {
  return fixedPrice(value, series?.options().priceFormat?.precision);
}

function showLegend(hovered) {
  const bar = hovered ?? shownRows[shownRows.length - 1];
  setText(legend, shownRows.length ? legendText(container.dataset.symbol, container.dataset.timeframe, bar, chartPrice) : "");
}

// ---- the symbol's digits, from its quote, asked once per symbol --------------------------------

const symbolDigits = new Map();  // symbol -> its digits, or null when its quote gave none; absent while unknown

async function askDigits(symbol) {
  if (!symbol || symbolDigits.has(symbol)) return;
  symbolDigits.set(symbol, null);
  try {
    const quote = await call("order_ticket_quote", symbol, "BUY", 0, 0);
    const digits = quote && quote.ok === true ? quote.digits : null;
    if (symbolDigits.has(symbol) && Number.isInteger(digits)) symbolDigits.set(symbol, digits);
  } catch {
    symbolDigits.delete(symbol);  // asked again with the next candles
  }
  if (series && symbol === container.dataset.symbol && shownRows.length) showPrecision();
}

// The price axis, the legend, the last price and a dragged line's title on the shown symbol's digits.
function showPrecision() {
  const format = priceFormatFor(shownRows, symbolDigits.get(container.dataset.symbol) ?? undefined);
  if (series.options().priceFormat?.precision !== format.precision) series.applyOptions({ priceFormat: format });
  showLegend(null);
  setText(lastPrice, newestRows.length ? chartPrice(newestRows[newestRows.length - 1].close) : "");
}

// ---- older bars: scrolling left loads the bars before the first one shown ----------------------

let olderRows = [];        // the bars loaded by scrolling, oldest first, for `shownKey`
let newestRows = [];       // the last refresh's bars
let loadingOlder = false;
let noOlderBars = false;   // the terminal had nothing before the first bar

async function loadOlderBars() {
  if (loadingOlder || noOlderBars || shownRows.length === 0) return;
  const key = shownKey;
  const [symbol, shownTimeframe] = [container.dataset.symbol, container.dataset.timeframe];
  loadingOlder = true;
  try {
    const reply = await call("chart_bars", symbol, shownTimeframe, shownRows[0].time, OLDER_BARS);
    // A refusal (the terminal's bars unreadable for now) says nothing of what lies before: the
    // next scroll asks again. Only an answer without earlier bars ends the loading.
    if (key !== shownKey || !reply || reply.ok !== true) return;
    const earlier = chartRows(reply.candles).filter((row) => row.time < shownRows[0].time);
    if (earlier.length === 0) {
      noOlderBars = true;
      return;
    }
    olderRows = joinedRows(earlier, olderRows);
    const range = chart.timeScale().getVisibleLogicalRange();
    showRows(joinedRows(olderRows, newestRows));
    // The bars shown stay where they were: the view moves by the bars put before them.
    if (range) chart.timeScale().setVisibleLogicalRange({ from: range.from + earlier.length, to: range.to + earlier.length });
  } catch (failure) {
    pageFailure(failure);
  } finally {
    loadingOlder = false;
  }
}

function showPlaceholder(text) {
  setText(placeholder, text);
  placeholder.hidden = false;
}

export function showCandles(symbol, shownTimeframe, candles) {
  newestRows = chartRows(candles);
  container.dataset.symbol = symbol || "";
  container.dataset.timeframe = shownTimeframe;
  askDigits(container.dataset.symbol);
  if (!chart && !createChart()) {
    container.dataset.candles = String(newestRows.length);
    showPlaceholder(NO_CHART_LIBRARY);
    return;
  }
  const key = symbol + "|" + shownTimeframe;
  const changed = key !== shownKey;
  if (changed) {
    shownKey = key;
    olderRows = [];
    noOlderBars = false;
  }
  showRows(joinedRows(olderRows, newestRows));
  if (changed) chart.timeScale().fitContent();
  if (newestRows.length === 0) showPlaceholder("Aucune bougie disponible pour " + symbol + " " + shownTimeframe);
  else placeholder.hidden = true;
}

function showRows(rows) {
  series.setData(rows);
  // Counted once the chart took them, so a chart that fails shows no candles to the tests either.
  container.dataset.candles = String(rows.length);
  shownRows = rows;
  showPrecision();
  drawOverlays();
}

export function clearChart(message) {
  if (series) series.setData([]);
  shownKey = "";
  shownRows = [];
  olderRows = [];
  newestRows = [];
  symbolDigits.clear();  // another account may be another broker
  showLegend(null);
  drawOverlays();
  container.dataset.candles = "0";
  setText(lastPrice, "");
  showPlaceholder(message);
}

// ---- overlays: the open positions' stops and targets, the day's entries and exits ----------------

const levelLines = new Map();  // line id -> the price line drawn for it
let markerLayer = null;
let shownRows = [];  // the candles on screen, which the markers sit on
let overlayPositions = [];
let overlayTrades = null;
let overlayPlan = null;  // the last analysis reply
let shownLines = [];  // the price lines drawn, at their positions' and plan's levels

function drawLevels() {
  const symbol = series && shownRows.length ? container.dataset.symbol : "";
  const wanted = positionLines(overlayPositions, symbol).concat(planLines(overlayPlan, symbol));
  const ids = new Set(wanted.map((line) => line.id));
  for (const [id, line] of levelLines) {
    if (ids.has(id)) continue;
    series.removePriceLine(line);
    levelLines.delete(id);
    lineGone(id);
  }
  shownLines = wanted;
  for (const line of wanted) {
    // Dashed for what is held, dotted for the plan, solid for an entry; a dragged line is wider.
    const style = line.kind === "plan" ? 1 : line.kind === "entry" ? 0 : 2;
    const dragged = heldLine(line);
    const options = {
      price: dragged ? dragged.price : line.price, color: LINE_COLORS[line.kind], lineWidth: dragged ? 2 : 1, lineStyle: style,
      axisLabelVisible: true, title: dragged ? dragged.title : line.title,
    };
    const drawn = levelLines.get(line.id);
    if (!drawn) levelLines.set(line.id, series.createPriceLine(options));
    else if (["price", "title", "lineWidth"].some((key) => drawn.options()[key] !== options[key])) drawn.applyOptions(options);
  }
  container.dataset.levels = String(wanted.length);
}

function drawMarkers() {
  if (!series) return;
  const library = window.LightweightCharts;
  if (!markerLayer && typeof library.createSeriesMarkers === "function") markerLayer = library.createSeriesMarkers(series, []);
  const markers = tradeMarkers(overlayTrades, container.dataset.symbol, shownRows);
  if (markerLayer) markerLayer.setMarkers(markers);
  container.dataset.markers = markerLayer ? String(markers.length) : "0";
}

function drawOverlays() {
  drawLevels();
  drawMarkers();
}

// The open positions: their stops and targets on the shown symbol become price lines.
export function showPositionLevels(positions) {
  overlayPositions = Array.isArray(positions) ? positions : [];
  positionsUpdated();
  drawLevels();
}

// The analysis reply of the chart's symbol: its plan's entry, invalidation and targets become
// dotted lines (none while it waits).
export function showPlanLevels(analysis) {
  overlayPlan = analysis && typeof analysis === "object" ? analysis : null;
  drawLevels();
}

// The `trade_history` reply: the shown symbol's entries and exits of the day become markers.
export function showDayTrades(history) {
  overlayTrades = history;
  drawMarkers();
}

buildTimeframeButtons();
