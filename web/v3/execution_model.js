// Executing the analysed signal, without the DOM.
//
// The page executes exactly what it shows: the "symbol", "direction" and "signal_token" of the
// `analyze` reply go back to `execute_signal(symbol, direction, signal_token)`, which re-evaluates
// and refuses a signal that changed or expired. Its replies: {"ok", "message", "volume"} after an
// order attempt; {"ok": false, "message"} when a guard refuses; on a real account not yet
// authorised, the real-account confirmation reply ("needs_real_confirmation": true), which opens
// the authorization dialog.

import { price, volume } from "./format.js";

// No plan below this confidence is ever executed.
export const EXECUTION_CONFIDENCE = 85;
export const UNREADABLE_EXECUTION = "Reponse illisible de execute_signal";

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// The signal an `analyze` reply offers for execution, or null: BUY or SELL with a confidence of at
// least 85 and a token.
export function executableSignal(reply) {
  if (!reply || typeof reply !== "object" || reply.ok !== true) return null;
  if (reply.direction !== "BUY" && reply.direction !== "SELL") return null;
  if (!isNumber(reply.confidence) || reply.confidence < EXECUTION_CONFIDENCE) return null;
  if (typeof reply.signal_token !== "string" || reply.signal_token === "") return null;
  if (typeof reply.symbol !== "string" || reply.symbol === "") return null;
  return {
    symbol: reply.symbol,
    direction: reply.direction,
    token: reply.signal_token,
    confidence: Math.trunc(reply.confidence),
    entry: reply.entry,
    stopLoss: reply.stop_loss,
    takeProfits: Array.isArray(reply.take_profits) ? reply.take_profits.filter(isNumber) : [],
  };
}

// The arguments of `execute_signal`.
export function executionArguments(signal) {
  return [signal.symbol, signal.direction, signal.token];
}

// The question asked before executing.
export function executionConfirmation(signal) {
  const targets = signal.takeProfits.length ? signal.takeProfits.map(price).join(" / ") : "--";
  return {
    title: "Executer " + signal.direction + " " + signal.symbol + " ?",
    lines: [
      "Signal " + signal.direction + " \u00b7 confiance " + signal.confidence + "\u00a0%",
      "Entree " + price(signal.entry) + " \u00b7 Stop " + price(signal.stopLoss) + " \u00b7 Objectifs " + targets,
      "Le programme verifie de nouveau le signal, les limites et le risque avant l'envoi.",
    ],
    accept: "Executer",
  };
}

// What an `execute_signal` reply means for the page:
//   { authorize: reply }                the real account must be authorised first
//   { done: { ok, message } }           the order was sent (ok) or refused
// Throws for a reply that is neither.
export function executionOutcome(reply) {
  if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean") throw new Error(UNREADABLE_EXECUTION);
  if (reply.needs_real_confirmation === true) return { authorize: reply };
  const message = typeof reply.message === "string" && reply.message ? reply.message
    : reply.ok ? "Signal execute" : "Execution refusee";
  const sent = reply.ok && isNumber(reply.volume) ? " (" + volume(reply.volume) + " lot)" : "";
  return { done: { ok: reply.ok, message: message + sent } };
}
