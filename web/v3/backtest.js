// The "Backtest" tab beside the chart: the automatic pipeline replayed by the program in the
// background on its own simulator and clock, so a live session goes on undisturbed. The form's
// request is checked before anything is sent; while a backtest runs, `backtest_status` is read
// every second (the tab's badge shows the percentage from the other tab too), "Annuler" cancels it,
// and once done `backtest_result` fills the statistics, the equity chart and a candle chart of one
// traded symbol with its trades. The backtest outlives the page: an open page picks up the one
// running, or the last result. Texts, series and markers come from backtest_model.js.

import { call, clearError, pageFailure } from "./api.js";
import { setText, tradeRowElement } from "./dom.js";
import { Poller } from "./polling.js";
import { CANDLE_SERIES_OPTIONS, chartOptions, priceFormatFor } from "./chart_data.js";
import { autoStateLabel } from "./labels.js";
import { backtestRequest, resultView, riskLine, statusView, tradeMarkers, tradeTableRows } from "./backtest_model.js";

const STATUS_INTERVAL_MS = 1000;
const NO_LIBRARY = "Graphique indisponible: la bibliotheque lightweight-charts n'est pas installee.";
const MONEY_FORMAT = { type: "price", precision: 2, minMove: 0.01 };
// Up to 30 days of M5 bars or 2000 equity points must fit a few hundred pixels: the usual least
// spacing of half a pixel per bar would show only part of the run.
const WHOLE_RUN_OPTIONS = { ...chartOptions(), timeScale: { ...chartOptions().timeScale, minBarSpacing: 0.01 } };

const element = (id) => document.getElementById(id);
const chartTab = element("chart-tab");
const backtestTab = element("backtest-tab");
const chartTools = element("chart-tools");
const chartView = element("chart");
const panel = element("backtest-panel");
const badge = element("backtest-badge");
const form = element("backtest-form");
const inputs = { symbols: element("backtest-symbols"), days: element("backtest-days"), seed: element("backtest-seed") };
const launchButton = element("backtest-launch");
const cancelButton = element("backtest-cancel");
const riskText = element("backtest-risk");
const progress = element("backtest-progress");
const progressBar = element("backtest-progress-bar");
const progressText = element("backtest-progress-text");
const message = element("backtest-message");
const results = element("backtest-results");
const statsBody = element("backtest-stats-body");
const statusesBody = element("backtest-statuses-body");
const equityHost = element("backtest-equity");
const equityPlaceholder = element("backtest-equity-placeholder");
const symbolSelect = element("backtest-symbol");
const candlesHost = element("backtest-candles");
const candlesPlaceholder = element("backtest-candles-placeholder");
const tradesBody = element("backtest-trades-body");

let charts = null;  // created with the first result shown, when the library is there
let shown = null;  // the result on screen

// ---- tabs and messages -------------------------------------------------------------------------

function showTab(backtest) {
  chartTab.classList.toggle("active", !backtest);
  backtestTab.classList.toggle("active", backtest);
  chartTab.setAttribute("aria-selected", String(!backtest));
  backtestTab.setAttribute("aria-selected", String(backtest));
  chartView.hidden = backtest;
  chartTools.hidden = backtest;
  panel.hidden = !backtest;
  if (backtest) {
    readRiskLine();
    fitCharts();
  }
}

function showMessage(text, tone) {
  setText(message, text);
  message.classList.toggle("good", tone === "good");
  message.classList.toggle("bad", tone === "bad");
}

function setRunning(running) {
  launchButton.disabled = running;
  cancelButton.disabled = !running;
  for (const input of Object.values(inputs)) input.disabled = running;
  progress.hidden = !running;
  badge.hidden = !running;
}

// ---- calls -------------------------------------------------------------------------------------

async function readRiskLine() {
  try {
    setText(riskText, riskLine(await call("risk_settings")));
  } catch (failure) {
    setText(riskText, "Reglages du risque indisponibles: " + failure.message);
    pageFailure(failure);
  }
}

async function readStatus(isCurrent) {
  const reply = await call("backtest_status");
  if (!isCurrent()) return;
  clearError("backtest_status");
  const view = statusView(reply);
  panel.dataset.state = view.state;
  if (view.next === "poll") {
    progressBar.value = Math.round(view.progress * 1000) / 10;
    setText(progressText, view.progressText);
    setText(badge, Math.floor(view.progress * 100) + "%");
    if (view.message) showMessage(view.message, "");
    setRunning(true);
    return;
  }
  poller.stop();
  setRunning(false);
  if (view.next === "result" && !(await readResult())) return;
  if (view.state !== "idle") showMessage(view.message || defaultEnd(view.state), view.tone);
}

function defaultEnd(state) {
  return state === "done" ? "Backtest termine" : state === "cancelled" ? "Backtest annule" : "Backtest en echec";
}

const poller = new Poller(readStatus, STATUS_INTERVAL_MS, { onFailure: pageFailure });

// False when the program has no result to give (its message is then shown).
async function readResult() {
  panel.setAttribute("aria-busy", "true");
  try {
    const view = resultView(await call("backtest_result"));
    if (view.refused !== undefined) {
      results.hidden = true;
      showMessage(view.refused, "bad");
      return false;
    }
    showResult(view.result);
    return true;
  } finally {
    panel.setAttribute("aria-busy", "false");
  }
}

async function launch() {
  const checked = backtestRequest({ symbols: inputs.symbols.value, days: inputs.days.value, seed: inputs.seed.value });
  for (const [name, input] of Object.entries(inputs)) input.classList.toggle("invalid", name === checked.field);
  if (checked.invalid) {
    showMessage(checked.invalid, "bad");
    inputs[checked.field].focus();
    return;
  }
  launchButton.disabled = true;
  showMessage("Lancement du backtest...", "");
  readRiskLine();
  try {
    const reply = await call("backtest_start", checked.request);
    if (reply.ok !== true) {
      showMessage(typeof reply.message === "string" && reply.message ? reply.message : "Backtest refuse", "bad");
      launchButton.disabled = false;
      return;
    }
    showMessage(reply.message || "Backtest lance", "");
    results.hidden = true;
    progressBar.value = 0;
    setText(progressText, "");
    setRunning(true);
    poller.start();
  } catch (failure) {
    showMessage(failure.message, "bad");
    launchButton.disabled = false;
    pageFailure(failure);
  }
}

async function cancel() {
  cancelButton.disabled = true;
  try {
    const reply = await call("backtest_cancel");
    if (reply.ok !== true) showMessage(reply.message || "Annulation refusee", "bad");
  } catch (failure) {
    pageFailure(failure);
  } finally {
    poller.now();  // the status tells when the run has stopped
  }
}

// ---- result ------------------------------------------------------------------------------------

function tableRow(cells, tone) {
  const row = document.createElement("tr");
  cells.forEach((text, index) => {
    const cell = document.createElement(index === 0 ? "th" : "td");
    cell.textContent = text;
    if (index > 0) cell.className = "number" + (tone ? " " + tone : "");
    row.appendChild(cell);
  });
  return row;
}

// A trade's row; a click opens its story (trade_story.js).
function tradeRow(trade) {
  return tradeRowElement({ ...trade, result: trade.profit }, { resultColumn: 7, reasonColumn: 8 });
}

function createCharts() {
  const library = window.LightweightCharts;
  if (!library || typeof library.createChart !== "function") return null;
  const equity = library.createChart(equityHost, WHOLE_RUN_OPTIONS);
  const candles = library.createChart(candlesHost, WHOLE_RUN_OPTIONS);
  const candleSeries = candles.addSeries(library.CandlestickSeries, CANDLE_SERIES_OPTIONS);
  const made = {
    equity,
    balance: equity.addSeries(library.LineSeries, { color: "#19c6ff", lineWidth: 2, priceFormat: MONEY_FORMAT, title: "Balance" }),
    equityLine: equity.addSeries(library.LineSeries, { color: "#7f93b3", lineWidth: 1, priceFormat: MONEY_FORMAT, title: "Equite" }),
    // In its own pane under the balance, on its own scale, so that a small drawdown still shows.
    drawdown: equity.addSeries(library.AreaSeries, {
      lineColor: "#ff4d6a", topColor: "rgba(255, 77, 106, 0.05)", bottomColor: "rgba(255, 77, 106, 0.4)",
      invertFilledArea: true, lineWidth: 1, priceFormat: MONEY_FORMAT, title: "Drawdown",
    }, 1),
    candles,
    candleSeries,
    markers: typeof library.createSeriesMarkers === "function" ? library.createSeriesMarkers(candleSeries, []) : null,
  };
  const panes = equity.panes();
  if (panes.length === 2) {
    panes[0].setStretchFactor(3);
    panes[1].setStretchFactor(1);
  }
  return made;
}

// After the next frame: a chart whose container was just shown takes its size from a resize
// observer, and a fit made before that fits a width of zero.
function fitCharts() {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (!charts || !shown) return;
    charts.equity.timeScale().fitContent();
    charts.candles.timeScale().fitContent();
  }));
}

function showPlaceholder(placeholder, text) {
  setText(placeholder, text);
  placeholder.hidden = text === "";
}

function drawCandles(symbol) {
  const rows = shown.candles[symbol] || [];
  candlesHost.dataset.symbol = symbol;
  if (!charts) {
    showPlaceholder(candlesPlaceholder, NO_LIBRARY);
    return;
  }
  charts.candleSeries.applyOptions({ priceFormat: priceFormatFor(rows) });
  charts.candleSeries.setData(rows);
  const markers = tradeMarkers(shown.trades, symbol, rows);
  if (charts.markers) charts.markers.setMarkers(markers);
  candlesHost.dataset.candles = String(rows.length);
  candlesHost.dataset.markers = charts.markers ? String(markers.length) : "0";
  fitCharts();
  showPlaceholder(candlesPlaceholder, symbol ? "" : "Aucun trade: pas de bougies a montrer");
}

function showResult(result) {
  shown = result;
  statsBody.replaceChildren(...result.statistics.map((row) => tableRow([row.label, row.text], row.tone)));
  statusesBody.replaceChildren(...result.statuses.map((row) => {
    const label = autoStateLabel(row.status);
    const element = tableRow([label.text, String(row.count)], "");
    element.title = label.title;
    element.dataset.status = row.status;
    return element;
  }));
  tradesBody.replaceChildren(...tradeTableRows(result.trades).map(tradeRow));
  results.hidden = false;
  if (!charts) charts = createCharts();
  if (!charts) {
    showPlaceholder(equityPlaceholder, NO_LIBRARY);
  } else {
    charts.balance.setData(result.equity.balance);
    charts.equityLine.setData(result.equity.equity);
    charts.drawdown.setData(result.equity.drawdown);
    equityHost.dataset.points = String(result.equity.balance.length);
    showPlaceholder(equityPlaceholder, result.equity.balance.length ? "" : "Aucun point d'equite");
  }
  symbolSelect.replaceChildren(...result.symbols.map((choice) => new Option(choice.label, choice.symbol)));
  if (result.symbols.length === 0) symbolSelect.appendChild(new Option("--", ""));
  symbolSelect.disabled = result.symbols.length < 2;
  drawCandles(result.symbols.length ? result.symbols[0].symbol : "");
}

// ---- wiring ------------------------------------------------------------------------------------

export function initBacktestPanel() {
  chartTab.addEventListener("click", () => showTab(false));
  backtestTab.addEventListener("click", () => showTab(true));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (!launchButton.disabled) launch();
  });
  cancelButton.addEventListener("click", cancel);
  symbolSelect.addEventListener("change", () => drawCandles(symbolSelect.value));
  for (const input of Object.values(inputs)) input.addEventListener("input", () => input.classList.remove("invalid"));
}

// Picks up the backtest the program is running, or shows its last result.
export function resumeBacktest() {
  poller.start();
}

// The settings a backtest runs with are the connected account's: read again when it changes.
export function backtestAccountChanged() {
  if (!panel.hidden) readRiskLine();
}
