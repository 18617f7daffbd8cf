// The positions table's commands, without the DOM: the stop and target typed in place, and the
// confirmation asked before a close.
//
// `modify_position(ticket, stop_loss, take_profit)` moves a position's hard stop and target: a
// target of 0 keeps the current one, and a stop can be moved but never removed, so the page refuses
// an empty or 0 stop itself, with the program's own words, before anything is sent.
// `close_position(ticket)` closes it. Both reply {"ok", "message"}.

import { optionalPrice, signedMoney, typedNumber, volume } from "./format.js";
import { TARGET_INVALID } from "./order_ticket_model.js";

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
      "Stop " + optionalPrice(position.stop_loss) + " \u00b7 Objectif " + optionalPrice(position.take_profit),
      "Resultat actuel: " + signedMoney(position.profit),
    ],
    accept: "Fermer la position",
  };
}
