// The "Backtest" tab beside the chart: the automatic pipeline replayed by the program in the
// background on its own simulator and clock, so a live session goes on undisturbed. The form's
// request is checked before anything is sent; with the live simulator connected, the form offers
// to replay its own market (its seed and origin). While a backtest runs, `backtest_status` is read
// every quarter second, so that even a short run's bar moves (the tab's badge shows the percentage
// from the other tab too); "Annuler" cancels it and leaves the last result shown. Once done
// `backtest_result` fills the statistics (the days the daily guard stopped among them), the equity
// chart, a candle chart of one traded symbol with its trades and the sortable trade list
// (backtest_trades.js); its three files download through `backtest_file`. The backtest outlives
// the page: an open page picks up the one running, or the last result. Texts and series come from
// backtest_model.js.

import { call, clearError, pageFailure } from "./api.js";
import { saveTextFile, setText } from "./dom.js";
import { Poller } from "./polling.js";
import { CANDLE_SERIES_OPTIONS, NO_CHART_LIBRARY, chartOptions, priceFormatFor } from "./chart_data.js";
import { autoStateLabel } from "./labels.js";
import { backtestRequest, replayOffer, resultView, riskLine, statusView } from "./backtest_model.js";
import { TradeMarkers, initTradeList, showTradeList } from "./backtest_trades.js";

// A run of one day takes a second or two: read less often, its bar would jump from 0 to the end.
const STATUS_INTERVAL_MS = 250;
const FILE_TYPES = { "trades.csv": "text/csv", "equity.csv": "text/csv", "report.json": "application/json" };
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
const dayStops = element("backtest-day-stops");
const dayStopsBody = element("backtest-day-stops-body");
const downloads = element("backtest-downloads");
const replayChoice = element("backtest-replay-choice");
const replayBox = element("backtest-replay");
const replayText = element("backtest-replay-text");

let charts = null;  // created with the first result shown, when the library is there
let shown = null;  // the result on screen
let readingResult = false;
let offer = null;  // the live simulator's market, while the connected terminal is the simulator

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
    readReplayOffer();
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
  replayBox.disabled = running;
  applyReplayChoice(running);
  progress.hidden = !running;
  badge.hidden = !running;
}

// The seed field shows the simulator's seed, and takes no other, while its market is replayed.
function applyReplayChoice(running = !cancelButton.disabled) {
  const replaying = offer !== null && replayBox.checked;
  if (replaying) inputs.seed.value = offer.seed;
  inputs.seed.disabled = running || replaying;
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

// The offer follows the connected terminal: read each time the tab is shown or the account changes.
async function readReplayOffer() {
  let reply = null;
  try {
    reply = await call("simulator_state");
    clearError("simulator_state");
  } catch {
    // Not being able to offer the replay is no error of the backtest: the form works without it.
    clearError("simulator_state");
  }
  const next = replayOffer(reply);
  const changed = (next && next.seed + next.origin) !== (offer && offer.seed + offer.origin);
  offer = next;
  replayChoice.hidden = offer === null;
  setText(replayText, offer ? offer.label : "");
  if (changed) replayBox.checked = false;
  applyReplayChoice();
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
    // A page opened during a run shows the last finished one meanwhile.
    if (view.hasResult && !shown && !readingResult) await readResult();
    return;
  }
  poller.stop();
  setRunning(false);
  // A cancelled or failed run leaves the last finished one: shown already, or read once.
  const wanted = view.next === "result" || (view.hasResult && !shown);
  if (wanted && !(await readResult())) return;
  if (view.state === "idle") return;
  const kept = view.state !== "done" && shown ? " (le resultat precedent reste affiche)" : "";
  showMessage((view.message || defaultEnd(view.state)) + kept, view.tone);
}

function defaultEnd(state) {
  return state === "done" ? "Backtest termine" : state === "cancelled" ? "Backtest annule" : "Backtest en echec";
}

const poller = new Poller(readStatus, STATUS_INTERVAL_MS, { onFailure: pageFailure });

// False when the program has no result to give (its message is then shown).
async function readResult() {
  panel.setAttribute("aria-busy", "true");
  readingResult = true;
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
    readingResult = false;
    panel.setAttribute("aria-busy", "false");
  }
}

async function launch() {
  const replay = offer !== null && replayBox.checked ? offer : null;
  const checked = backtestRequest({ symbols: inputs.symbols.value, days: inputs.days.value, seed: inputs.seed.value, replay });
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
  };
  made.markers = new TradeMarkers(candles,
    typeof library.createSeriesMarkers === "function" ? library.createSeriesMarkers(candleSeries, []) : null);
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
    showPlaceholder(candlesPlaceholder, NO_CHART_LIBRARY);
    return;
  }
  charts.candleSeries.applyOptions({ priceFormat: priceFormatFor(rows) });
  charts.candleSeries.setData(rows);
  candlesHost.dataset.candles = String(rows.length);
  charts.markers.show(shown.trades, symbol, rows);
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
  dayStopsBody.replaceChildren(...result.dayStops.map((stop) => {
    const row = tableRow([stop.day, stop.time, stop.reason], "");
    row.cells[2].className = "reason";
    row.cells[2].title = stop.title;
    return row;
  }));
  dayStops.hidden = result.dayStops.length === 0;
  showTradeList(result.trades);
  results.hidden = false;
  if (!charts) charts = createCharts();
  if (!charts) {
    showPlaceholder(equityPlaceholder, NO_CHART_LIBRARY);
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

// One of the shown result's files, saved by the browser under its own name.
async function download(name, button) {
  button.disabled = true;
  try {
    const reply = await call("backtest_file", name);
    if (reply.ok !== true || typeof reply.content !== "string") {
      showMessage(typeof reply.message === "string" && reply.message ? reply.message : "Fichier indisponible", "bad");
      return;
    }
    saveTextFile(reply.content, name, FILE_TYPES[name]);
  } catch (failure) {
    pageFailure(failure);
  } finally {
    button.disabled = false;
  }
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
  replayBox.addEventListener("change", () => applyReplayChoice());
  downloads.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest("button[data-file]") : null;
    if (button) download(button.dataset.file, button);
  });
  initTradeList();
  for (const input of Object.values(inputs)) input.addEventListener("input", () => input.classList.remove("invalid"));
}

// Picks up the backtest the program is running, or shows its last result.
export function resumeBacktest() {
  poller.start();
}

// The settings a backtest runs with are the connected account's: read again when it changes.
export function backtestAccountChanged() {
  if (panel.hidden) return;
  readRiskLine();
  readReplayOffer();
}
