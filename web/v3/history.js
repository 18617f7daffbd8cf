// The positions panel's second tab: the trades closed today, in 7 or in 30 days (the range chosen
// above the table) with their results and exit reasons, from `trade_history`. It is read when an
// account opens, after a trading command, whenever a position leaves the table, when the tab is
// opened and every minute besides; the same reply puts the day's entries and exits on the chart and
// tells how each position that left the table closed. A refusal (no history from the terminal) is shown in
// the tab instead of the rows. Its texts come from history_model.js.

import { call, clearError, pageFailure } from "./api.js";
import { setText, tradeRowElement } from "./dom.js";
import { Poller } from "./polling.js";
import {
  DEFAULT_RANGE, REASON_COLUMN, RESULT_COLUMN, closedTradesOf, historySummary, historyView, leftTickets,
} from "./history_model.js";

const HISTORY_INTERVAL_MS = 60000;
// A position that left the table is announced once the history shows its exit, or forgotten.
const ANNOUNCE_WITHIN_MS = 5 * 60000;

const positionsTab = document.getElementById("positions-tab");
const historyTab = document.getElementById("history-tab");
const positionsView = document.getElementById("positions-view");
const historyPanel = document.getElementById("history-view");
const body = document.getElementById("history-body");
const summary = document.getElementById("history-summary");
const count = document.getElementById("history-count");
const rangeSelect = document.getElementById("history-range");

let online = false;
let heldTickets = [];
let tradesListener = () => {};
let closedListener = () => {};
const awaitedCloses = new Map();  // ticket -> when the table stopped showing it (ms)

function showTab(history) {
  positionsTab.classList.toggle("active", !history);
  historyTab.classList.toggle("active", history);
  positionsTab.setAttribute("aria-selected", history ? "false" : "true");
  historyTab.setAttribute("aria-selected", history ? "true" : "false");
  positionsView.hidden = history;
  historyPanel.hidden = !history;
}

function rowElement(row) {
  return tradeRowElement(row, { resultColumn: RESULT_COLUMN, reasonColumn: REASON_COLUMN });
}

function showRows(rows) {
  body.replaceChildren(...rows.map(rowElement));
  setText(count, String(rows.length));
}

async function readHistory(isCurrent) {
  if (!online) return;
  const range = rangeSelect.value || DEFAULT_RANGE;
  const reply = await call("trade_history", range);
  if (!isCurrent() || !online || range !== rangeSelect.value) return;
  clearError("trade_history");
  const view = historyView(reply, range);
  if (view.refused !== undefined) {
    setText(summary, view.refused);
    summary.classList.add("bad");
    return;
  }
  summary.classList.remove("bad");
  showRows(view.history.rows);
  setText(summary, view.history.summary);
  tradesListener(view.history.raw);
  announceCloses(reply);
}

function announceCloses(reply) {
  const closed = closedTradesOf(reply, [...awaitedCloses.keys()]);
  const now = Date.now();
  for (const [ticket, since] of awaitedCloses) {
    const trade = closed.get(ticket);
    if (trade) closedListener(trade, reply.currency);
    if (trade || now - since > ANNOUNCE_WITHIN_MS) awaitedCloses.delete(ticket);
  }
}

const poller = new Poller(readHistory, HISTORY_INTERVAL_MS, { onFailure: pageFailure });

export function refreshHistory() {
  poller.now();
}

// The open positions as the table shows them: a ticket that left it has just closed.
export function positionsChanged(positions) {
  const tickets = positions.map((position) => String(position.ticket));
  const left = leftTickets(heldTickets, tickets);
  for (const ticket of left) awaitedCloses.set(ticket, Date.now());
  if (left.length > 0) poller.now();
  heldTickets = tickets;
}

// `onTrades(reply)` receives every history read (the chart marks its trades); `onClosed(trade,
// currency)` each closed trade of a position the table stopped showing, once.
export function initHistory(onTrades, onClosed = () => {}) {
  tradesListener = onTrades;
  closedListener = onClosed;
  positionsTab.addEventListener("click", () => showTab(false));
  historyTab.addEventListener("click", () => {
    showTab(true);
    poller.now();
  });
  rangeSelect.addEventListener("change", () => poller.now());
  showTab(false);
}

export function setHistoryOnline(connected) {
  online = connected;
  heldTickets = [];
  awaitedCloses.clear();
  if (connected) {
    poller.start();
    return;
  }
  poller.stop();
  showRows([]);
  summary.classList.remove("bad");
  setText(summary, historySummary(0, 0, "", rangeSelect.value));
  tradesListener(null);
}
