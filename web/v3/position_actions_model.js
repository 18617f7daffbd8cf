// The positions table's commands, without the DOM: the stop and target typed in place, and the
// confirmation asked before a close, a partial close, and closing several positions at once.
//
// `modify_position(ticket, stop_loss, take_profit)` moves a position's hard stop and target: a
// target of 0 keeps the current one, and a stop can be moved but never removed, so the page refuses
// an empty or 0 stop itself, with the program's own words, before anything is sent.
// `close_position(ticket)` closes it. Both reply {"ok", "message"}.

import { optionalPrice, signedMoney, typedNumber, volume } from "./format.js";
import { TARGET_INVALID } from "./order_ticket_model.js";
import { isNumber } from "./values.js";

export const STOP_REMOVAL_REFUSED = "Hard Stop Loss obligatoire: suppression du SL refusee";

// The text an edit field starts with: the level, or empty for none (0).
export function levelFieldText(value) {
  return typeof value === "number" && Number.isFinite(value) && value !== 0 ? String(value) : "";
}

// The levels typed in place: { levels: { stopLoss, takeProfit } } or { refused: message }.
export function typedLevels(stopText, targetText) {
  const stopLoss = typedNumber(stopText);
  if (!(typeof stopLoss === "number" && Number.isFinite(stopLoss) && stopLoss > 0)) {
    return { refused: STOP_REMOVAL_REFUSED };
  }
  const target = typedNumber(targetText);
  if (target !== null && !(Number.isFinite(target) && target >= 0)) return { refused: TARGET_INVALID };
  return { levels: { stopLoss, takeProfit: target ?? 0 } };
}

// The ticket as the commands take it (a whole number); null for a row without one.
export function ticketNumber(text) {
  const ticket = Number(text);
  return Number.isSafeInteger(ticket) && ticket > 0 ? ticket : null;
}

// The question asked before a close, from the position as the table shows it.
export function closeConfirmation(position) {
  return {
    title: "Fermer la position " + position.ticket + " ?",
    lines: [
      String(position.side) + " " + volume(position.volume) + " " + String(position.symbol),
      "Stop " + optionalPrice(position.stop_loss, position.digits) + " \u00b7 Objectif " +
        optionalPrice(position.take_profit, position.digits),
      "Resultat actuel: " + signedMoney(position.profit),
    ],
    accept: "Fermer la position",
  };
}

// ---- partial close ----------------------------------------------------------------------------
//
// `close_position(ticket, volume)` closes `volume` lots of the position, put on the broker's grid
// by the program, which keeps the rest at least the symbol's minimum volume or refuses; without a
// volume it closes the whole position. The page only reads what is typed: the grid is the
// program's.

const WHOLE = 1e-9;  // a volume this close to the position's is all of it

// What the close dialog's volume field holds: { whole: true } for empty or the whole volume,
// { part: lots } for less, { refused: message } otherwise.
export function typedCloseVolume(text, position) {
  const typed = typedNumber(text);
  const held = position.volume;
  if (typed === null || (isNumber(held) && Math.abs(typed - held) < WHOLE)) return { whole: true };
  if (!isNumber(typed) || typed <= 0 || (isNumber(held) && typed > held)) return { refused: "Volume de fermeture invalide" };
  return { part: typed };
}

// The field's note and whether the dialog can be accepted with it.
export function closeVolumeCheck(text, position) {
  const typed = typedCloseVolume(text, position);
  if (typed.refused) return { note: typed.refused, accepted: false };
  if (typed.whole) return { note: "Toute la position (" + volume(position.volume) + " lot)", accepted: true };
  const rest = isNumber(position.volume) ? " \u00b7 " + volume(position.volume - typed.part) + " lot restent ouverts" : "";
  return { note: "Fermeture partielle: " + volume(typed.part) + " lot" + rest, accepted: true };
}

// The arguments of `close_position`: the ticket alone closes everything, a part goes with its volume.
export function closeArguments(ticket, typed) {
  return typed.part === undefined ? [ticket] : [ticket, typed.part];
}

// The close dialog: the position, and the volume field starting at the whole volume. `grid` is
// the symbol's { min, step } when the program gave it.
export function closeQuestion(position, grid = null) {
  const question = closeConfirmation(position);
  if (grid && isNumber(grid.min) && isNumber(grid.step)) {
    question.lines.push("Lots: min " + volume(grid.min) + " \u00b7 pas " + volume(grid.step) + " (le reste garde au moins le minimum)");
  }
  question.field = { label: "Volume a fermer (lots)", value: levelFieldText(position.volume), check: (text) => closeVolumeCheck(text, position) };
  return question;
}

// ---- close all --------------------------------------------------------------------------------

// The symbols the "Tout fermer" scope offers, in the table's order of first appearance.
export function closeAllScopes(positions) {
  return [...new Set(positions.map((position) => String(position.symbol)))];
}

// The positions a close-all of `scope` ("" for all) takes.
export function closeAllTargets(positions, scope) {
  return positions.filter((position) => scope === "" || String(position.symbol) === scope);
}

// The one question of a close-all: every position listed; with AUTO on, the offer to switch it off
// first so that the cycle opens nothing meanwhile.
export function closeAllConfirmation(targets, scope, autoOn) {
  const count = targets.length + " position" + (targets.length > 1 ? "s" : "");
  const question = {
    title: scope === "" ? "Fermer toutes les positions (" + count + ") ?" : "Fermer les positions " + scope + " (" + count + ") ?",
    lines: targets.map((position) => "#" + position.ticket + " " + String(position.side) + " " + volume(position.volume) + " " +
      String(position.symbol) + " \u00b7 resultat " + signedMoney(position.profit)),
    listing: true,
    accept: "Tout fermer",
  };
  if (autoOn) question.option = { label: "Couper AUTO d'abord: aucune nouvelle position pendant la fermeture", checked: true };
  return question;
}

// The summary of a close-all from each ticket's { ticket, ok, message }.
export function closeAllSummary(outcomes) {
  const closed = outcomes.filter((outcome) => outcome.ok).length;
  const refused = outcomes.length - closed;
  const text = closed + " fermee" + (closed > 1 ? "s" : "") + (refused ? ", " + refused + " en echec" : "") +
    " sur " + outcomes.length;
  return { text: "Tout fermer: " + text, ok: refused === 0 };
}
