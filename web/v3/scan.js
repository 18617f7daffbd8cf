// The scan table: `scan(query)` analyses the markets whose name contains the query (the program
// keeps the first 15 and ranks them by falling confidence) and the table lists them in that order.
// A scan can take seconds: meanwhile the button is disabled, the panel is aria-busy and says so.
// A click on a row, or Enter on a focused row, hands its symbol to `pick` (the chart shows it and
// the analysis panel analyses it). Disconnected, the table is empty and the scan disabled; a scan
// still running then has its answer dropped. Its texts come from analysis_model.js.

import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { scanMatchCount, scanQuery, scanRows, scanSummary } from "./analysis_model.js";

const panel = document.getElementById("scan-panel");
const form = document.getElementById("scan-form");
const queryInput = document.getElementById("scan-query");
const button = document.getElementById("scan-button");
const status = document.getElementById("scan-status");
const body = document.getElementById("scan-body");

let online = false;
let scanNumber = 0;  // number of the latest scan: only its answer is shown
let pick = () => {};
let symbols = null;  // the account's markets, to tell how many a query matches

function showStatus(text, tone) {
  setText(status, text);
  status.classList.toggle("bad", tone === "bad");
}

function setBusy(busy) {
  button.disabled = busy || !online;
  panel.setAttribute("aria-busy", busy ? "true" : "false");
}

function cell(text, className) {
  const element = document.createElement("td");
  element.textContent = text;
  if (className) element.className = className;
  return element;
}

function rowElement(row) {
  const element = document.createElement("tr");
  element.dataset.symbol = row.symbol;
  element.tabIndex = 0;
  element.title = "Analyser " + row.symbol + " et l'afficher sur le graphique";
  element.classList.add(row.tone);
  element.append(
    cell(row.symbol),
    cell(row.direction),
    cell(row.confidence, "number"),
    cell(row.quality, row.premium ? "premium" : ""),
    cell(row.data, row.ready ? "" : "loading"),
  );
  return element;
}

async function runScan() {
  if (!online) return;
  const number = ++scanNumber;
  body.replaceChildren();
  showStatus("Analyse en cours...", "");
  setBusy(true);
  try {
    const query = scanQuery(queryInput.value);
    const rows = scanRows(await call("scan", query));
    if (number !== scanNumber) return;
    body.replaceChildren(...rows.map(rowElement));
    showStatus(scanSummary(rows, scanMatchCount(symbols, query)), "");
  } catch (failure) {
    if (number !== scanNumber) return;
    // A failed call is in the banner too; the panel keeps a short line of it.
    showStatus(failure.message, "bad");
    pageFailure(failure);
  } finally {
    if (number === scanNumber) setBusy(false);
  }
}

function pickedRow(event) {
  const row = event.target.closest("tr[data-symbol]");
  return row && body.contains(row) ? row : null;
}

// `onPick(symbol)`: what a chosen row does.
export function initScanPanel(onPick) {
  pick = onPick;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (!button.disabled) runScan();
  });
  body.addEventListener("click", (event) => {
    const row = pickedRow(event);
    if (row) pick(row.dataset.symbol);
  });
  body.addEventListener("keydown", (event) => {
    const row = pickedRow(event);
    if (row && event.key === "Enter") {
      event.preventDefault();
      pick(row.dataset.symbol);
    }
  });
  setScanOnline(false);
}

// `accountSymbols`: the open account's markets (connect's "symbols").
export function setScanOnline(connected, accountSymbols = null) {
  online = connected;
  symbols = connected && Array.isArray(accountSymbols) ? accountSymbols : null;
  scanNumber += 1;
  body.replaceChildren();
  showStatus("", "");
  queryInput.disabled = !connected;
  setBusy(false);
}
