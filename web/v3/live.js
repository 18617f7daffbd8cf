// Live polling while connected: `live_metrics` about every 0.5 s for the account figures and the
// positions, the full `snapshot` about every 3 s (and at once when the chart's selection changes)
// for the chart, the message log, the performance and the status. Each poll waits for its previous
// call to finish, so calls never pile up behind a busy application. A stale reply, or a failed
// poll, keeps the numbers on screen: nothing is cleared between two readings. Each position row
// carries its commands (position_actions.js) and its protection label beside the stop
// (protection.js), which the snapshot's log lines feed.

import { call, clearError, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { Poller } from "./polling.js";
import {
  linkStateView, METRIC_KEYS, metricText, performanceText, POSITION_COLUMNS, positionCells,
} from "./live_texts.js";
import { selection, showSymbol, showCandles } from "./chart.js";
import { addApplicationLines } from "./log.js";
import { autoStatusStamp, showAutoStatus } from "./status.js";
import { attachPositionActions, isEditedCell, rememberPositions } from "./position_actions.js";
import { attachProtectionCell, clearProtection, readProtectionLines, showProtection } from "./protection.js";

const LIVE_INTERVAL_MS = 500;
const SNAPSHOT_INTERVAL_MS = 3000;
const STALE_REPLIES_SHOWN = 3;  // consecutive stale replies before the panel says so

const metricElements = Object.fromEntries(
  METRIC_KEYS.map((key) => [key, document.getElementById("metric-" + key.replace("_", "-"))]));
const liveDot = document.getElementById("live-dot");
const performanceLine = document.getElementById("performance");
const positionsBody = document.getElementById("positions-body");
const positionsCount = document.getElementById("positions-count");
const linkState = document.getElementById("link-state");

let currency = "";
let staleReplies = 0;
let lostListener = () => {};
let positionsListener = () => {};

// ---- account panel and positions ---------------------------------------------------------------

function showMetrics(reply) {
  for (const [key, element] of Object.entries(metricElements)) {
    const value = reply[key];
    const text = metricText(key, value, currency);
    if (text === null) continue;  // keep the last reading
    element.dataset.value = String(value);
    setText(element, text);
  }
}

function showPerformance(performance) {
  const text = performanceText(performance);
  if (text !== null) setText(performanceLine, text);
}

function positionRow(ticket) {
  const row = document.createElement("tr");
  row.dataset.ticket = ticket;
  POSITION_COLUMNS.forEach(([key], index) => {
    const cell = document.createElement("td");
    if (index >= 3) cell.className = "number";
    cell.dataset.key = key;
    row.appendChild(cell);
  });
  attachProtectionCell(row);
  attachPositionActions(row);
  return row;
}

// Updates the rows in place (by ticket), so a refresh repaints only the cells that changed.
function showPositions(positions) {
  if (!Array.isArray(positions)) return;
  const existing = new Map();
  for (const row of positionsBody.querySelectorAll("tr[data-ticket]")) existing.set(row.dataset.ticket, row);
  const emptyRow = positionsBody.querySelector("tr.empty");
  let previous = null;
  for (const position of positions) {
    const ticket = String(position.ticket);
    let row = existing.get(ticket);
    existing.delete(ticket);
    if (!row) row = positionRow(ticket);
    const cells = POSITION_COLUMNS.map(([key]) => row.querySelector(`td[data-key="${key}"]`));
    positionCells(position).forEach((text, index) => {
      if (!isEditedCell(cells[index])) setText(cells[index], text);
    });
    const side = String(position.side).toUpperCase();
    row.classList.toggle("buy", side === "BUY");
    row.classList.toggle("sell", side === "SELL");
    const profit = row.querySelector('td[data-key="profit"]');
    profit.classList.toggle("good", position.profit > 0);
    profit.classList.toggle("bad", position.profit < 0);
    const wanted = previous ? previous.nextSibling : positionsBody.firstChild;
    if (row !== wanted) positionsBody.insertBefore(row, wanted);
    previous = row;
  }
  for (const row of existing.values()) row.remove();
  if (emptyRow) emptyRow.hidden = positions.length > 0;
  setText(positionsCount, String(positions.length));
  rememberPositions(positions);
  showProtection(positions);
  positionsListener(positions);
}

// Called with the open positions each time the table shows them (the chart draws their levels).
export function onPositionsShown(listener) {
  positionsListener = listener;
}

export function clearAccountView() {
  for (const element of Object.values(metricElements)) {
    element.dataset.value = "";
    setText(element, "--");
  }
  setText(performanceLine, "Performance 30 jours: --");
  showPositions([]);
  clearProtection();
  liveDot.classList.remove("stale", "live");
  currency = "";
}

// ---- the two polls -----------------------------------------------------------------------------

async function pollLiveMetrics(isCurrent) {
  const reply = await call("live_metrics");
  if (!isCurrent()) return;
  clearError("live_metrics");
  if (reply.stale === true) {
    // A lost link is shown at once; a busy program only after a few stale replies in a row.
    if (reply.link) showLinkState(reply.link);
    staleReplies += 1;
    if (reply.link || staleReplies >= STALE_REPLIES_SHOWN) liveDot.classList.add("stale");
    return;
  }
  staleReplies = 0;
  liveDot.classList.remove("stale");
  if (reply.connected !== true) {
    snapshotPoller.now();  // the full view tells why and hands over to the connection panel
    return;
  }
  liveDot.classList.add("live");
  showMetrics(reply);
  showPositions(reply.positions);
}

function showLinkState(link) {
  const view = linkStateView(link);
  linkState.hidden = view.hidden;
  setText(linkState, view.text);
  linkState.title = view.text;
  linkState.classList.toggle("warn", view.tone === "warn");
  linkState.classList.toggle("failed", view.tone === "failed");
}

async function pollSnapshot(isCurrent) {
  const asked = selection();
  const stamp = autoStatusStamp();
  const reply = await call("snapshot", asked.symbol, asked.timeframe);
  if (!isCurrent()) return;
  clearError("snapshot");
  addApplicationLines(reply.log_entries);  // drained by this call: shown whatever else happens
  readProtectionLines(reply.log_entries);
  if (reply.connected !== true) {
    showLinkState(null);
    lostListener(reply.message || "Compte deconnecte");
    return;
  }
  showLinkState(reply.link);
  // The terminal's link is down: no figure was read, the ones shown stay, marked stale.
  if (reply.stale === true) {
    liveDot.classList.add("stale");
    return;
  }
  if (reply.account && typeof reply.account.currency === "string") currency = reply.account.currency;
  showMetrics(reply);
  showPositions(reply.positions);
  showPerformance(reply.performance);
  if (reply.auto_status) showAutoStatus(reply.auto_status, stamp);
  // When the user picked another chart meanwhile, the run queued by that choice shows it.
  const now = selection();
  if (now.symbol !== asked.symbol) return;
  showSymbol(reply.symbol);
  if (now.timeframe === asked.timeframe) showCandles(reply.symbol, asked.timeframe, reply.candles);
}

const livePoller = new Poller(pollLiveMetrics, LIVE_INTERVAL_MS, { onFailure: pageFailure });
const snapshotPoller = new Poller(pollSnapshot, SNAPSHOT_INTERVAL_MS, { onFailure: pageFailure });

// `account` is the connection reply's account (its currency labels the amounts from the start).
// `onLost(message)` is called when the application reports the account disconnected.
export function startPolling(account, onLost) {
  if (account && typeof account.currency === "string") currency = account.currency;
  lostListener = onLost;
  staleReplies = 0;
  snapshotPoller.start();
  livePoller.start();
}

export function stopPolling() {
  livePoller.stop();
  snapshotPoller.stop();
}

export function refreshSnapshotNow() {
  snapshotPoller.now();
}

// After a trading command: the positions at once, and the log lines it produced.
export function refreshPositionsNow() {
  livePoller.now();
  snapshotPoller.now();
}
