// The analysis panel: `analyze(symbol)` for the chart's symbol, on the "Analyser" button and
// whenever the chart shows another symbol (never on a mere refresh). It shows the direction badge,
// whether the history is complete (PRET) or still loading (CHARGEMENT) with the counts against
// their minima, the reason to wait, and the program's report text. Only the reply to the latest
// request is shown, so a slow answer for a symbol left meanwhile never overwrites the current one.
// Disconnected, the panel is empty and its button disabled. Its texts come from analysis_model.js;
// an executable signal gets the execute button of execution.js.

import { showPlanLevels } from "./chart.js";
import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { analysisView, historyItemText, HISTORY_SEPARATOR } from "./analysis_model.js";
import { initExecution, showExecutableSignal } from "./execution.js";

const panel = document.getElementById("analysis-panel");
const symbolLabel = document.getElementById("analysis-symbol");
const directionBadge = document.getElementById("analysis-direction");
const button = document.getElementById("analyze-button");
const dataLine = document.getElementById("analysis-data");
const dataStatus = document.getElementById("analysis-data-status");
const historyLine = document.getElementById("analysis-history");
const timeLine = document.getElementById("analysis-time");
const blockingLine = document.getElementById("analysis-blocking");
const message = document.getElementById("analysis-message");
const report = document.getElementById("analysis-report");

const OFFLINE_TEXT = "Connectez un compte pour analyser un marche.";

let online = false;
let request = 0;  // number of the latest request: only its reply is shown
let chartSymbol = () => "";

function showMessage(text, tone) {
  setText(message, text);
  message.classList.toggle("bad", tone === "bad");
  message.classList.toggle("good", tone === "good");
}

function setBusy(busy) {
  button.disabled = busy || !online;
  panel.setAttribute("aria-busy", busy ? "true" : "false");
}

function clearReport() {
  showExecutableSignal(null);
  directionBadge.hidden = true;
  directionBadge.dataset.direction = "";
  setText(directionBadge, "");
  dataLine.hidden = true;
  dataStatus.hidden = true;
  dataStatus.dataset.status = "";
  setText(dataStatus, "");
  historyLine.replaceChildren();
  setText(timeLine, "");
  blockingLine.hidden = true;
  setText(blockingLine, "");
  report.hidden = true;
  setText(report, "");
}

function showHistory(items) {
  historyLine.replaceChildren();
  items.forEach((item, index) => {
    if (index > 0) historyLine.append(HISTORY_SEPARATOR);
    const part = document.createElement("span");
    part.textContent = historyItemText(item);
    if (!item.complete) part.className = "missing";
    historyLine.appendChild(part);
  });
}

function showReport(view) {
  if (view.symbol) setText(symbolLabel, view.symbol);
  directionBadge.dataset.direction = view.tone;
  setText(directionBadge, view.badge);
  directionBadge.hidden = false;
  dataStatus.dataset.status = view.dataStatus;
  setText(dataStatus, view.dataStatus);
  dataStatus.hidden = false;
  showHistory(view.history);
  setText(timeLine, view.time ? "a " + view.time : "");
  dataLine.hidden = false;
  setText(blockingLine, view.blockingReason);
  blockingLine.hidden = view.blockingReason === "";
  setText(report, view.formatted);
  report.hidden = view.formatted === "";
  showMessage("", "");
}

export async function analyzeSymbol(symbol) {
  if (!online) return;
  if (typeof symbol !== "string" || !symbol) {
    showMessage("Choisissez un actif sur le graphique.", "");
    return;
  }
  const number = ++request;
  setText(symbolLabel, symbol);
  clearReport();
  showMessage("Analyse en cours...", "");
  setBusy(true);
  try {
    const reply = await call("analyze", symbol);
    if (number !== request) return;
    const view = analysisView(reply);
    if (view.refused !== undefined) {
      showMessage(view.refused, "bad");
      showPlanLevels(null);
    } else {
      showReport(view.report);
      showExecutableSignal(reply);
      showPlanLevels(reply);
    }
  } catch (failure) {
    if (number !== request) return;
    // A failed call is in the banner too; the panel keeps a short line of it.
    showMessage(failure.message, "bad");
    pageFailure(failure);
  } finally {
    if (number === request) setBusy(false);
  }
}

// `symbolSource()` names the chart's symbol, which the button analyses; `executed()` runs after a
// signal's order was accepted.
export function initAnalysisPanel(symbolSource, executed = () => {}) {
  chartSymbol = symbolSource;
  initExecution({ report: showMessage, executed });
  button.addEventListener("click", () => analyzeSymbol(chartSymbol()));
  setAnalysisOnline(false);
}

// Connected: the button works. Disconnected: the panel is emptied, and an answer still on its way
// is dropped.
export function setAnalysisOnline(connected) {
  online = connected;
  request += 1;
  clearReport();
  setText(symbolLabel, "");
  setBusy(false);
  showMessage(connected ? "" : OFFLINE_TEXT, "");
}
