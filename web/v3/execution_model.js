// Executing the analysed signal, without the DOM.
//
// The page executes exactly what it shows: the "symbol", "direction" and "signal_token" of the
// `analyze` reply go back to `execute_signal(symbol, direction, signal_token)`, which re-evaluates
// and refuses a signal that changed or expired. Its replies: {"ok", "message", "volume", "entry",
// "stop_loss", "take_profit"} after an order attempt; {"ok": false, "message"} when a guard
// refuses; on a real account not yet authorised, the real-account confirmation reply
// ("needs_real_confirmation": true), which opens the authorization dialog.
//
// `execute_signal_preview` takes the same arguments and runs the same analysis, guards, levels and
// sizing without sending: {"ok": true, "symbol", "side", "digits", "entry", "stop_loss",
// "take_profit", "volume", "risk_cash", "risk_percent", "currency", "authorization_required"} when
// the order would go, {"ok": false, "message"} with the refusal otherwise. The button is offered
// only on a passed dry run, and the confirmation shows the order it prepared.

import { fixedPrice, money, percent, volume } from "./format.js";
import { isNumber } from "./values.js";

// No plan below this confidence is ever executed.
export const EXECUTION_CONFIDENCE = 85;
export const UNREADABLE_EXECUTION = "Reponse illisible de execute_signal";
export const UNREADABLE_PREVIEW = "Reponse illisible de execute_signal_preview";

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

// What a dry run means for the page:
//   { prepared: { symbol, side, digits, entry, stopLoss, takeProfit, volume, riskCash, riskPercent,
//                 currency, authorizationRequired } }   execution would send this order
//   { refused: message }                                it would not, and why
// Throws for a reply that is neither.
export function previewOutcome(reply) {
  if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean") throw new Error(UNREADABLE_PREVIEW);
  if (!reply.ok) return { refused: typeof reply.message === "string" && reply.message ? reply.message : "Execution refusee" };
  const levels = [reply.entry, reply.stop_loss, reply.take_profit, reply.volume];
  if (!levels.every(isNumber) || typeof reply.symbol !== "string") throw new Error(UNREADABLE_PREVIEW);
  return {
    prepared: {
      symbol: reply.symbol,
      side: reply.side,
      digits: Number.isInteger(reply.digits) ? reply.digits : undefined,
      entry: reply.entry,
      stopLoss: reply.stop_loss,
      takeProfit: reply.take_profit,
      volume: reply.volume,
      riskCash: isNumber(reply.risk_cash) ? reply.risk_cash : null,
      riskPercent: isNumber(reply.risk_percent) ? reply.risk_percent : null,
      currency: typeof reply.currency === "string" ? reply.currency : "",
      authorizationRequired: reply.authorization_required === true,
    },
  };
}

// "Entree 1.08452 · Stop 1.08300 · Objectif 1.08756" on the symbol's digits.
export function levelsText(prepared) {
  const at = (value) => fixedPrice(value, prepared.digits);
  return "Entree " + at(prepared.entry) + " \u00b7 Stop " + at(prepared.stopLoss) + " \u00b7 Objectif " + at(prepared.takeProfit);
}

// "0.05 lot · risque au stop 10,00 USD (0,10 % de l'equite)".
export function sizeText(prepared) {
  const share = prepared.riskPercent === null ? "" : " (" + percent(prepared.riskPercent) + " de l'equite)";
  return volume(prepared.volume) + " lot \u00b7 risque au stop " + money(prepared.riskCash, prepared.currency) + share;
}

// The question asked before executing: the order the dry run prepared, as execution sends it at
// this price.
export function executionConfirmation(signal, prepared) {
  const lines = [
    "Signal " + signal.direction + " \u00b7 confiance " + signal.confidence + "\u00a0%",
    levelsText(prepared),
    "Volume " + sizeText(prepared),
    "Ordre au marche: le programme verifie de nouveau le signal, les limites et le risque avant l'envoi.",
  ];
  if (prepared.authorizationRequired) lines.push("Compte reel: l'autorisation de la session AUTO sera demandee d'abord.");
  return { title: "Executer " + signal.direction + " " + prepared.symbol + " ?", lines, accept: "Executer" };
}

// The levels an accepted order went with, when the price moved between the question and the send;
// "" when they are the ones shown.
export function movedLevelsNote(prepared, reply) {
  const sent = { entry: reply.entry, stopLoss: reply.stop_loss, takeProfit: reply.take_profit, volume: reply.volume };
  if (!Object.values(sent).every(isNumber)) return "";
  const same = sent.entry === prepared.entry && sent.stopLoss === prepared.stopLoss &&
    sent.takeProfit === prepared.takeProfit && sent.volume === prepared.volume;
  if (same) return "";
  return "Prix actualise a l'envoi: " + levelsText({ ...sent, digits: prepared.digits }) + " \u00b7 " + volume(sent.volume) + " lot";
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
