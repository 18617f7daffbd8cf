// The positions table's commands, one cell per row: "Modifier" turns the row's stop and target
// into fields edited in place (Enter or OK sends `modify_position`, Escape or Annuler gives up),
// "Fermer" asks for confirmation and sends `close_position`. An empty or 0 stop is refused here,
// before anything is sent: a hard stop can be moved, never removed. While a row is edited the
// polls leave its two fields alone. The program's replies are shown above the table. The rules and
// texts are in position_actions_model.js.

import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { addPageLine } from "./log.js";
import { confirmAction } from "./confirm_dialog.js";
import { POSITION_COLUMNS, positionCells } from "./live_texts.js";
import { commandOutcome, TARGET_INVALID } from "./order_ticket_model.js";
import { closeConfirmation, levelFieldText, ticketNumber, typedLevels } from "./position_actions_model.js";

const message = document.getElementById("positions-message");
const EDITED_KEYS = ["stop_loss", "take_profit"];

const shown = new Map();  // ticket -> the position as last shown
let changed = () => {};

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

async function closePosition(row) {
  const position = shown.get(row.dataset.ticket);
  const ticket = ticketNumber(row.dataset.ticket);
  if (!position || ticket === null) return;
  if (!(await confirmAction(closeConfirmation(position)))) return;
  setRowBusy(row, true);
  showMessage("Fermeture de la position " + ticket + "...", "");
  try {
    const outcome = commandOutcome(await call("close_position", ticket), "close_position");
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
}

// `options.changed()` runs after an accepted command (the positions and the history are read again).
export function initPositionActions(options) {
  changed = options.changed;
}

export function clearPositionsMessage() {
  showMessage("", "");
}
