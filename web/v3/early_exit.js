// The "Sorties anticipees" panel: what the early-exit simulation would have done against what the
// broker really booked, from `simulation_report`. Read when an account opens, on "Actualiser" and
// every half minute while connected (a simulated trade only finishes when its position closes).
// A refusal is shown in the panel's message; the texts come from early_exit_model.js.

import { call, clearError, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { Poller } from "./polling.js";
import { TRADE_COLUMNS, WIN_RATE_MEANING, reportView } from "./early_exit_model.js";

const REPORT_INTERVAL_MS = 30000;
const OFFLINE_MESSAGE = "Connectez un compte pour lire le rapport.";

const panel = document.getElementById("early-exit-panel");
const refreshButton = document.getElementById("early-exit-refresh");
const mode = document.getElementById("early-exit-mode");
const facts = document.getElementById("early-exit-facts");
const message = document.getElementById("early-exit-message");
const body = document.getElementById("early-exit-body");
const tradesView = document.getElementById("early-exit-trades");
const note = document.getElementById("early-exit-note");
const head = document.getElementById("early-exit-head");

let online = false;

function showMessage(text, tone) {
  setText(message, text);
  message.classList.toggle("bad", tone === "bad");
}

function showFacts(pairs) {
  facts.replaceChildren(...pairs.flatMap(([label, text]) => {
    const term = document.createElement("dt");
    term.textContent = label;
    const value = document.createElement("dd");
    value.textContent = text;
    return [term, value];
  }));
}

function tradeRow(row) {
  const element = document.createElement("tr");
  element.classList.toggle("better", row.better);
  row.cells.forEach((text, index) => {
    const cell = document.createElement("td");
    cell.textContent = text;
    if (index >= 2 && index <= 4) cell.className = "number";
    element.appendChild(cell);
  });
  return element;
}

function showReport(report) {
  setText(mode, report.mode);
  panel.dataset.enabled = String(report.enabled);
  showFacts(report.facts);
  body.replaceChildren(...report.rows.map(tradeRow));
  tradesView.hidden = report.rows.length === 0;
  showMessage(report.message, "");
}

async function readReport(isCurrent) {
  if (!online) return;
  panel.setAttribute("aria-busy", "true");
  try {
    const reply = await call("simulation_report");
    if (!isCurrent() || !online) return;
    clearError("simulation_report");
    const view = reportView(reply);
    if (view.refused !== undefined) {
      showMessage(view.refused, "bad");
      return;
    }
    showReport(view.report);
  } finally {
    panel.setAttribute("aria-busy", "false");
  }
}

const poller = new Poller(readReport, REPORT_INTERVAL_MS, { onFailure: pageFailure });

export function initEarlyExitPanel() {
  setText(note, "Taux de reussite: " + WIN_RATE_MEANING + ".");
  const titles = TRADE_COLUMNS.map((title, index) => {
    const cell = document.createElement("th");
    cell.textContent = title;
    if (index >= 2 && index <= 4) cell.className = "number";
    return cell;
  });
  head.replaceChildren(...titles);
  refreshButton.addEventListener("click", () => poller.now());
}

export function setEarlyExitOnline(connected) {
  online = connected;
  refreshButton.disabled = !connected;
  if (connected) {
    poller.start();
    return;
  }
  poller.stop();
  setText(mode, "");
  delete panel.dataset.enabled;
  showFacts([]);
  body.replaceChildren();
  tradesView.hidden = true;
  showMessage(OFFLINE_MESSAGE, "");
  panel.setAttribute("aria-busy", "false");
}
