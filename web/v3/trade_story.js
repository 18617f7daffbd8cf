// The "Histoire du trade" dialog: a click on an open position's row, a history row or a backtest
// trade's row opens the story of that trade, read from `trade_story` (live) or `backtest_story`
// (the last backtest): its facts, the timeline of what happened and who did it, the chart zoomed
// on the trade with the stop as a step line through each change, the targets and the exit, and the
// analysis report at entry, folded. The bars come from `chart_bars`, so a trade older than the
// snapshot's bars is drawn too. Texts, series and the zoom come from trade_story_model.js.

import { call, clearError, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { CANDLE_SERIES_OPTIONS, NO_CHART_LIBRARY, chartOptions, chartRows, priceFormatFor } from "./chart_data.js";
import {
  STORY_COLORS, coarserWindow, epochOf, stopSeries, storyLevels, storyMarkers, storyView, zoomWindow,
} from "./trade_story_model.js";

const element = (id) => document.getElementById(id);
const dialog = element("story-dialog");
const title = element("story-title");
const message = element("story-message");
const facts = element("story-facts");
const events = element("story-events");
const chartHost = element("story-chart");
const chartPlaceholder = element("story-chart-placeholder");
const reportBox = element("story-report");
const reportText = element("story-report-text");
const reasonsList = element("story-reasons");

// Rows that open a story, with the operation that reads it and whether its times are UTC.
const SOURCES = [
  { body: "positions-body", operation: "trade_story", utc: false },
  { body: "history-body", operation: "trade_story", utc: false },
  { body: "backtest-trades-body", operation: "backtest_story", utc: true },
];

let chart = null;
let opened = 0;  // which opening the replies belong to; a later click wins

function createChart() {
  const library = window.LightweightCharts;
  if (!library || typeof library.createChart !== "function") return null;
  const made = library.createChart(chartHost, chartOptions());
  // No last-price line: on a past trade it would read as one more level.
  const candles = made.addSeries(library.CandlestickSeries, { ...CANDLE_SERIES_OPTIONS, lastValueVisible: false, priceLineVisible: false });
  const stop = made.addSeries(library.LineSeries, {
    color: STORY_COLORS.stop, lineWidth: 2, lineType: library.LineType?.WithSteps ?? 1,
    priceLineVisible: false, lastValueVisible: true, title: "SL", crosshairMarkerVisible: false,
  });
  return {
    chart: made, candles, stop, lines: [],
    markers: typeof library.createSeriesMarkers === "function" ? library.createSeriesMarkers(candles, []) : null,
  };
}

function showChartPlaceholder(text) {
  setText(chartPlaceholder, text);
  chartPlaceholder.hidden = text === "";
}

function clearChart() {
  chartHost.dataset.candles = "0";
  chartHost.dataset.steps = "0";
  chartHost.dataset.stops = "";
  chartHost.dataset.markers = "0";
  chartHost.dataset.timeframe = "";
  if (!chart) return;
  chart.candles.setData([]);
  chart.stop.setData([]);
  if (chart.markers) chart.markers.setMarkers([]);
  for (const line of chart.lines) chart.candles.removePriceLine(line);
  chart.lines = [];
}

// The bars around the trade, on a coarser timeframe when the terminal keeps none that far back.
async function readBars(story, isCurrent) {
  const now = Math.floor(Date.now() / 1000);
  for (let window = zoomWindow(story, now); window; window = coarserWindow(window, now)) {
    const reply = await call("chart_bars", story.symbol, window.timeframe, window.before, window.count);
    if (!isCurrent()) return null;
    if (!reply || reply.ok !== true) return { window, rows: [], refusal: reply?.message || "" };
    const rows = chartRows(reply.candles);
    if (rows.length > 0 && rows[0].time <= window.entryTime) return { window, rows };
    if (rows.length > 0 && !coarserWindow(window, now)) return { window, rows };
  }
  return { window: null, rows: [] };
}

function drawChart(story, window, rows) {
  if (!chart) chart = createChart();
  if (!chart) {
    showChartPlaceholder(NO_CHART_LIBRARY);
    return;
  }
  chart.candles.applyOptions({ priceFormat: priceFormatFor(rows) });
  chart.stop.applyOptions({ priceFormat: priceFormatFor(rows) });
  chart.candles.setData(rows);
  const exitTime = story.exit ? epochOf(story.exit.time) : NaN;
  const steps = stopSeries(story.stop_steps, rows, exitTime);
  chart.stop.setData(steps);
  const markers = storyMarkers(story, rows);
  if (chart.markers) chart.markers.setMarkers(markers);
  // The price scale holds the targets and every stop too, not only the bars.
  const levels = storyLevels(story);
  const prices = [...levels.map((level) => level.price), ...steps.map((point) => point.value)];
  chart.candles.applyOptions({
    autoscaleInfoProvider: (original) => {
      const range = original();
      if (!range || !range.priceRange || prices.length === 0) return range;
      return { ...range, priceRange: {
        minValue: Math.min(range.priceRange.minValue, ...prices), maxValue: Math.max(range.priceRange.maxValue, ...prices),
      } };
    },
  });
  for (const level of levels) {
    chart.lines.push(chart.candles.createPriceLine({
      price: level.price, color: STORY_COLORS[level.kind], lineWidth: 1, lineStyle: 2, axisLabelVisible: true, title: level.title,
    }));
  }
  chartHost.dataset.candles = String(rows.length);
  chartHost.dataset.steps = String(steps.length);
  chartHost.dataset.stops = steps.map((point) => point.value).join(" ");
  chartHost.dataset.markers = chart.markers ? String(markers.length) : "0";
  chartHost.dataset.timeframe = window.timeframe;
  // After the dialog has its size: a range set on a chart of width zero is lost.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (!dialog.open) return;
    // The stop's last step may lie one bar past the last one: it is shown too.
    const last = Math.max(rows[rows.length - 1].time, steps.length > 0 ? steps[steps.length - 1].time : 0);
    const from = Math.max(rows[0].time, window.from);
    const to = Math.min(last, window.to);
    if (to > from) chart.chart.timeScale().setVisibleRange({ from, to });
    else chart.chart.timeScale().fitContent();
  }));
  showChartPlaceholder("");
}

function factElement({ label, text, tone }) {
  const row = document.createElement("div");
  const term = document.createElement("dt");
  term.textContent = label;
  const value = document.createElement("dd");
  value.textContent = text;
  if (tone) value.className = tone;
  row.append(term, value);
  return row;
}

function eventElement(row) {
  const item = document.createElement("li");
  item.dataset.kind = row.kind;
  if (row.refused) item.classList.add("refused");
  const head = document.createElement("div");
  head.className = "story-event-head";
  const time = document.createElement("span");
  time.className = "story-time";
  time.textContent = row.time;
  const kind = document.createElement("span");
  kind.className = "story-kind";
  kind.textContent = row.kindText;
  const author = document.createElement("span");
  author.className = "story-author";
  author.textContent = row.author;
  head.append(time, kind, author);
  const sentence = document.createElement("p");
  sentence.textContent = row.text;
  item.append(head, sentence);
  return item;
}

function showStory(view) {
  setText(title, view.title);
  facts.replaceChildren(...view.facts.map(factElement));
  events.replaceChildren(...view.rows.map(eventElement));
  events.dataset.count = String(view.rows.length);
  reasonsList.replaceChildren(...view.reasons.map((reason) => Object.assign(document.createElement("li"), { textContent: reason })));
  reasonsList.hidden = view.reasons.length === 0;
  const hasReport = view.report !== "" || view.reasons.length > 0;
  setText(reportText, view.report || (hasReport ? "" : "Aucun rapport d'analyse: entree sans analyse du programme."));
  reportText.hidden = view.report === "" && hasReport;
  reportBox.open = false;
}

function showRefusal(text) {
  setText(title, "Histoire du trade");
  setText(message, text);
  message.classList.add("bad");
  facts.replaceChildren();
  events.replaceChildren();
  events.dataset.count = "0";
  reasonsList.replaceChildren();
  setText(reportText, "");
  showChartPlaceholder("");
}

export async function openTradeStory(operation, ticket, utc) {
  const current = ++opened;
  const isCurrent = () => current === opened && dialog.open;
  clearChart();
  showRefusal("");
  message.classList.remove("bad");
  setText(title, "Histoire du trade " + ticket);
  setText(message, "Chargement de l'histoire...");
  dialog.dataset.ticket = String(ticket);
  if (!dialog.open) dialog.showModal();
  try {
    const view = storyView(await call(operation, Number(ticket)), utc);
    if (!isCurrent()) return;
    clearError(operation);
    if (view.refused !== undefined) {
      showRefusal(view.refused);
      return;
    }
    showStory(view.story);
    setText(message, "");
    showChartPlaceholder("Chargement des bougies...");
    const bars = await readBars(view.story.raw, isCurrent);
    if (!bars) return;
    if (bars.rows.length === 0) {
      showChartPlaceholder(bars.refusal || "Aucune bougie disponible pour cette periode");
      return;
    }
    drawChart(view.story.raw, bars.window, bars.rows);
  } catch (failure) {
    if (!isCurrent()) return;
    showRefusal(failure.message);
    pageFailure(failure);
  }
}

// A click on a row (never on its buttons or fields) opens that row's story.
export function initTradeStory() {
  for (const source of SOURCES) {
    const body = element(source.body);
    if (!body) continue;
    body.addEventListener("click", (event) => {
      if (event.target.closest("button, input, select, a, textarea")) return;
      const row = event.target.closest("tr[data-ticket]");
      if (!row || !body.contains(row)) return;
      openTradeStory(source.operation, row.dataset.ticket, source.utc);
    });
  }
  element("story-close").addEventListener("click", () => dialog.close());
  dialog.addEventListener("close", () => {
    opened += 1;
    clearChart();
  });
}
