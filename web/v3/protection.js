// The positions table's protection view: beside each stop, the label of the latest protection
// event naming that position (its full message as the cell's title), and a highlight on a stop
// that just moved, whether the protection pass, the user or the broker moved it. The labels come
// from the log lines each snapshot drains, the stops from every positions reading; the logic is
// in protection_model.js.

import { setText } from "./dom.js";
import { ProtectionLabels, StopWatch } from "./protection_model.js";

const STOP_MOVED_SHOWN_MS = 6000;

const body = document.getElementById("positions-body");
const labels = new ProtectionLabels();
const stops = new StopWatch();
const movedTimers = new Map();  // ticket -> timer ending its highlight

function rowOf(ticket) {
  return body.querySelector(`tr[data-ticket="${CSS.escape(String(ticket))}"]`);
}

function showLabel(row) {
  const cell = row.querySelector('td[data-key="protection"]');
  if (!cell) return;
  const event = labels.of(row.dataset.ticket);
  setText(cell, event ? event.label : "");
  const title = event ? event.message : "";
  if (cell.title !== title) cell.title = title;
  const kind = event ? event.kind : "";
  if (cell.dataset.kind !== kind) cell.dataset.kind = kind;
}

function showMoved(ticket) {
  const row = rowOf(ticket);
  const cell = row?.querySelector('td[data-key="stop_loss"]');
  if (!cell) return;
  clearTimeout(movedTimers.get(ticket));
  cell.classList.remove("stop-moved");
  void cell.offsetWidth;  // a stop moving again restarts the fading highlight
  cell.classList.add("stop-moved");
  movedTimers.set(ticket, setTimeout(() => {
    movedTimers.delete(ticket);
    cell.classList.remove("stop-moved");
  }, STOP_MOVED_SHOWN_MS));
}

// Adds the protection cell right after the stop of a new positions row.
export function attachProtectionCell(row) {
  const cell = document.createElement("td");
  cell.className = "protection";
  cell.dataset.key = "protection";
  const stop = row.querySelector('td[data-key="stop_loss"]');
  row.insertBefore(cell, stop ? stop.nextSibling : null);
}

// The log entries of a snapshot, in order: the positions they name get their new label.
export function readProtectionLines(entries) {
  for (const ticket of labels.read(entries)) {
    const row = rowOf(ticket);
    if (row) showLabel(row);
  }
}

// After the table showed `positions`: labels of new rows, and the stops that moved.
export function showProtection(positions) {
  for (const row of body.querySelectorAll("tr[data-ticket]")) showLabel(row);
  for (const ticket of stops.moved(positions)) showMoved(ticket);
}

export function clearProtection() {
  for (const timer of movedTimers.values()) clearTimeout(timer);
  movedTimers.clear();
  labels.clear();
  stops.clear();
}
