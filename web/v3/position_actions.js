// The positions table's commands, one cell per row: "Modifier" turns the row's stop and target
// into fields edited in place (Enter or OK sends `modify_position`, Escape or Annuler gives up),
// "Fermer" asks for confirmation with a volume field (the whole position, or a part of it) and
// sends `close_position`. An empty or 0 stop is refused here, before anything is sent: a hard stop
// can be moved, never removed. While a row is edited the polls leave its two fields alone. "Tout
// fermer" closes every position of one symbol, or all, after one question that lists them and
// offers to switch AUTO off first; it closes them one ticket at a time and reports each outcome.
// The program's replies are shown above the table. The rules and texts are in
// position_actions_model.js.

import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { addPageLine } from "./log.js";
import { askAction } from "./confirm_dialog.js";
import { POSITION_COLUMNS, positionCells } from "./live_texts.js";
import { commandOutcome, TARGET_INVALID } from "./order_ticket_model.js";
import { positionQuote } from "./order_ticket.js";
import {
  closeAllConfirmation, closeAllScopes, closeAllSummary, closeAllTargets, closeArguments, closeQuestion, levelFieldText,
  ticketNumber, typedCloseVolume, typedLevels,
} from "./position_actions_model.js";

const message = document.getElementById("positions-message");
const closeAllScope = document.getElementById("close-all-scope");
const closeAllButton = document.getElementById("close-all-button");
const EDITED_KEYS = ["stop_loss", "take_profit"];

const shown = new Map();  // ticket -> the position as last shown
let changed = () => {};
let autoOn = () => false;
let switchAutoOff = async () => ({ ok: true, message: "" });
let closingAll = false;

function showMessage(text, tone) {
  setText(message, text);
  message.classList.toggle("good", tone === "good");
  message.classList.toggle("bad", tone === "bad");
}

function cellOf(row, key) {
  return row.querySelector(`td[data-key="${key}"]`);
}

function actionButton(text, name, listener) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  button.dataset.action = name;
  button.addEventListener("click", listener);
  return button;
}

function showActions(row, editing) {
  for (const button of cellOf(row, "actions").querySelectorAll("button")) {
    const forEditing = button.dataset.action === "save" || button.dataset.action === "cancel";
    button.hidden = forEditing !== editing;
  }
}

function setRowBusy(row, busy) {
  for (const element of row.querySelectorAll("button, input")) element.disabled = busy;
}

function levelInput(name, value, label) {
  const input = document.createElement("input");
  input.type = "text";
  input.inputMode = "decimal";
  input.spellcheck = false;
  input.autocomplete = "off";
  input.name = name;
  input.value = value;
  input.setAttribute("aria-label", label);
  return input;
}

function startEditing(row) {
  if (row.dataset.editing === "true") return;
  const position = shown.get(row.dataset.ticket) ?? {};
  row.dataset.editing = "true";
  const stop = levelInput("stop_loss", levelFieldText(position.stop_loss), "Stop de la position " + row.dataset.ticket);
  const target = levelInput("take_profit", levelFieldText(position.take_profit), "Objectif de la position " + row.dataset.ticket);
  for (const input of [stop, target]) {
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") saveLevels(row);
      if (event.key === "Escape") stopEditing(row);
    });
    input.addEventListener("input", () => input.classList.remove("invalid"));
  }
  cellOf(row, "stop_loss").replaceChildren(stop);
  cellOf(row, "take_profit").replaceChildren(target);
  showActions(row, true);
  stop.focus();
  stop.select();
}

// Back to the table's texts, from the position as last shown.
function stopEditing(row) {
  row.dataset.editing = "";
  const position = shown.get(row.dataset.ticket);
  const texts = position ? positionCells(position) : [];
  POSITION_COLUMNS.forEach(([key], index) => {
    if (EDITED_KEYS.includes(key)) cellOf(row, key).textContent = texts[index] ?? "--";
  });
  showActions(row, false);
}

async function saveLevels(row) {
  const stopInput = cellOf(row, "stop_loss").querySelector("input");
  const targetInput = cellOf(row, "take_profit").querySelector("input");
  if (!stopInput || !targetInput) return;
  const typed = typedLevels(stopInput.value, targetInput.value);
  if (typed.refused) {
    showMessage(typed.refused, "bad");
    (typed.refused === TARGET_INVALID ? targetInput : stopInput).classList.add("invalid");
    return;
  }
  const ticket = ticketNumber(row.dataset.ticket);
  setRowBusy(row, true);
  showMessage("Modification de la position " + ticket + "...", "");
  try {
    const reply = await call("modify_position", ticket, typed.levels.stopLoss, typed.levels.takeProfit);
    const outcome = commandOutcome(reply, "modify_position");
    showMessage(outcome.message, outcome.ok ? "good" : "bad");
    addPageLine("Position " + ticket + ": " + outcome.message, outcome.ok ? "good" : "bad");
    if (outcome.ok) {
      stopEditing(row);
      changed();
    }
  } catch (failure) {
    showMessage(failure.message, "bad");
    pageFailure(failure);
  } finally {
    setRowBusy(row, false);
  }
}

// The symbol's volume grid, from the order ticket's quote; null when it cannot be had (the
// program still puts the volume on its grid).
async function volumeGrid(position) {
  const quote = await positionQuote(position);
  return quote ? { min: quote.volume_min, step: quote.volume_step } : null;
}

async function closePosition(row) {
  const position = shown.get(row.dataset.ticket);
  const ticket = ticketNumber(row.dataset.ticket);
  if (!position || ticket === null) return;
  const answer = await askAction(closeQuestion(position, await volumeGrid(position)));
  if (!answer.accepted) return;
  const typed = typedCloseVolume(answer.value, position);
  if (typed.refused) return;
  setRowBusy(row, true);
  showMessage((typed.part === undefined ? "Fermeture" : "Fermeture partielle") + " de la position " + ticket + "...", "");
  try {
    const outcome = commandOutcome(await call("close_position", ...closeArguments(ticket, typed)), "close_position");
    showMessage(outcome.message, outcome.ok ? "good" : "bad");
    addPageLine("Position " + ticket + ": " + outcome.message, outcome.ok ? "good" : "bad");
    if (outcome.ok) changed();
  } catch (failure) {
    showMessage(failure.message, "bad");
    pageFailure(failure);
  } finally {
    if (row.isConnected) setRowBusy(row, false);
  }
}

function showCloseAll() {
  const positions = [...shown.values()];
  const scope = closeAllScope.value;
  const symbols = closeAllScopes(positions);
  const options = [new Option("Toutes", ""), ...symbols.map((symbol) => new Option(symbol, symbol))];
  const same = options.length === closeAllScope.options.length &&
    options.every((option, index) => option.value === closeAllScope.options[index].value);
  if (!same) closeAllScope.replaceChildren(...options);
  closeAllScope.value = symbols.includes(scope) ? scope : "";
  closeAllButton.disabled = closingAll || positions.length === 0;
  closeAllScope.disabled = closingAll || positions.length === 0;
}

async function closeAll() {
  if (closingAll) return;
  const scope = closeAllScope.value;
  const targets = closeAllTargets([...shown.values()], scope);
  if (targets.length === 0) return;
  const answer = await askAction(closeAllConfirmation(targets, scope, autoOn()));
  if (!answer.accepted) return;
  closingAll = true;
  showCloseAll();
  try {
    if (autoOn() && answer.option) {
      const stopped = await switchAutoOff();
      addPageLine("Tout fermer: " + (stopped.ok ? "AUTO coupe avant la fermeture" : "AUTO non coupe: " + stopped.message),
        stopped.ok ? "info" : "bad");
      if (!stopped.ok) {
        showMessage("AUTO non coupe: " + stopped.message + ". Rien n'a ete ferme", "bad");
        return;
      }
    }
    const outcomes = [];
    for (const position of targets) {
      const ticket = ticketNumber(String(position.ticket));
      if (ticket === null) continue;
      showMessage("Fermeture de la position " + ticket + " (" + (outcomes.length + 1) + "/" + targets.length + ")...", "");
      try {
        const outcome = commandOutcome(await call("close_position", ticket), "close_position");
        outcomes.push({ ticket, ...outcome });
      } catch (failure) {
        outcomes.push({ ticket, ok: false, message: failure.message });
      }
      const last = outcomes.at(-1);
      addPageLine("Position " + ticket + ": " + last.message, last.ok ? "good" : "bad");
    }
    const summary = closeAllSummary(outcomes);
    showMessage(summary.text, summary.ok ? "good" : "bad");
    addPageLine(summary.text, summary.ok ? "good" : "bad");
    changed();
  } catch (failure) {
    showMessage(failure.message, "bad");
    pageFailure(failure);
  } finally {
    closingAll = false;
    showCloseAll();
  }
}

// Adds the commands cell to a new row of the table.
export function attachPositionActions(row) {
  const cell = document.createElement("td");
  cell.className = "actions";
  cell.dataset.key = "actions";
  cell.append(
    actionButton("Modifier", "edit", () => startEditing(row)),
    actionButton("Fermer", "close", () => closePosition(row)),
    actionButton("OK", "save", () => saveLevels(row)),
    actionButton("Annuler", "cancel", () => stopEditing(row)),
  );
  row.appendChild(cell);
  showActions(row, false);
}

// Whether the polls must leave this cell alone: a field being edited.
export function isEditedCell(cell) {
  return cell.parentElement?.dataset.editing === "true" && EDITED_KEYS.includes(cell.dataset.key);
}

// The positions the table shows now, for the confirmations and the edit fields.
export function rememberPositions(positions) {
  shown.clear();
  for (const position of positions) shown.set(String(position.ticket), position);
  showCloseAll();
}

// `options.changed()` runs after an accepted command (the positions and the history are read
// again); `options.autoOn()` tells whether AUTO is on, and `options.switchAutoOff()` switches it off
// and resolves with { ok, message }.
export function initPositionActions(options) {
  changed = options.changed;
  autoOn = options.autoOn ?? autoOn;
  switchAutoOff = options.switchAutoOff ?? switchAutoOff;
  closeAllButton.addEventListener("click", closeAll);
  showCloseAll();
}

export function clearPositionsMessage() {
  showMessage("", "");
}
