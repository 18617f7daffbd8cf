// The real-account authorization, without the DOM.
//
// On a real account not yet authorised for this session, `execute_signal` and the AUTO switch
// reply with the real-account confirmation reply: {"ok": false, "message", "needs_real_confirmation":
// true, "required_phrase", "account", "safeguards": {"default_risk_percent", "max_risk_percent",
// "daily_loss_percent", "max_auto_positions", "hard_stop_loss_required",
// "manual_position_protection_available", "authorization_scope"}, "auto_status"}.
// The user answers with the authorization request: {"acknowledged": boolean, "phrase": text,
// "risk_percent": number, "protect_manual_positions": boolean}. The program judges the answer (the
// phrase, the risk bounds) and, when it refuses, replies with the same confirmation reply carrying
// its refusal, so the dialog shows it and asks again. The page only builds the request.

import { money, percent, typedNumber } from "./format.js";
import { isNumber } from "./values.js";

export const UNREADABLE_CONFIRMATION = "Reponse illisible: confirmation du compte reel attendue";

function text(value) {
  return typeof value === "string" ? value : "";
}

export function needsRealConfirmation(reply) {
  return Boolean(reply) && typeof reply === "object" && reply.needs_real_confirmation === true;
}

// A risk percentage as the program writes its bounds (shortest form: 0.25, 1e+06).
function limitText(value) {
  if (!isNumber(value)) return "--";
  return value >= 1e6 ? value.toExponential().replace(/e\+?(\d+)$/, (whole, power) => "e+" + power.padStart(2, "0")) : String(value);
}

// What the dialog shows for a confirmation reply; throws for any other reply.
export function authorizationView(reply) {
  if (!needsRealConfirmation(reply)) throw new Error(UNREADABLE_CONFIRMATION);
  const account = reply.account && typeof reply.account === "object" ? reply.account : {};
  const safeguards = reply.safeguards && typeof reply.safeguards === "object" ? reply.safeguards : {};
  const login = account.login !== undefined && account.login !== null ? String(account.login) : "--";
  const accountLine = "Compte " + login + " \u00b7 " + (text(account.server) || "--") +
    (isNumber(account.balance) ? " \u00b7 balance " + money(account.balance, text(account.currency)) : "");
  const limits = [
    "Risque par trade par defaut " + limitText(safeguards.default_risk_percent) + " %",
    "perte journaliere " + (isNumber(safeguards.daily_loss_percent) ? percent(safeguards.daily_loss_percent) : "--"),
    "positions max " + (isNumber(safeguards.max_auto_positions) ? safeguards.max_auto_positions : "--"),
  ].join(" \u00b7 ");
  return {
    message: text(reply.message),
    phrase: text(reply.required_phrase),
    accountLine,
    limits,
    hardStop: safeguards.hard_stop_loss_required !== false,
    scope: text(safeguards.authorization_scope) === "session" ? "Valable pour cette session uniquement" : "",
    defaultRisk: isNumber(safeguards.default_risk_percent) ? safeguards.default_risk_percent : null,
    maxRisk: isNumber(safeguards.max_risk_percent) ? safeguards.max_risk_percent : null,
    riskBounds: "0.1 a " + limitText(safeguards.max_risk_percent) + " %",
    manualProtectionAvailable: safeguards.manual_position_protection_available === true,
  };
}

// The authorization request from the dialog's fields. An empty risk is left out, so the program
// takes the configured real risk; a risk that does not read as a number is sent as typed, for the
// program to refuse in its own words.
export function authorizationRequest({ acknowledged, phrase, risk, protectManual }) {
  const request = { acknowledged: acknowledged === true, phrase: String(phrase ?? "") };
  const value = typedNumber(risk);
  if (value !== null) request.risk_percent = Number.isFinite(value) ? value : String(risk).trim();
  request.protect_manual_positions = protectManual === true;
  return request;
}

// Asks until the program grants the authorization or the user gives up. `fill(reply, refusal)`
// shows a confirmation reply (with the program's refusal of the previous request, if any) and
// resolves with the filled request, or null when cancelled; `submit(request)` sends it and resolves
// with the program's reply, which asks again when the request was refused. Resolves with the reply
// that no longer asks (granted, or refused for another reason), or null when cancelled.
export async function askUntilDecided(reply, { fill, submit }) {
  let asking = reply;
  let refusal = "";
  for (;;) {
    const request = await fill(asking, refusal);
    if (request === null) return null;
    const answer = await submit(request);
    if (!needsRealConfirmation(answer)) return answer;
    asking = answer;
    refusal = text(answer.message);
  }
}
