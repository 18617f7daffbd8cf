// The AUTO switch and the header's view of automatic trading, without the DOM.
//
// The program carries its status object under "auto_status" in connect, snapshot, the risk replies
// and every `toggle_auto_trade` reply: {"enabled", "operational", "state", "message", "symbol",
// "confidence", "last_check_at", "watchlist_count", "account_mode", "requires_real_confirmation",
// "risk_summary", ...}. "enabled" is the mode itself; "state" is what the last cycle or switch did.
//
// `toggle_auto_trade(enabled, authorization)` answers {"ok", "enabled", "message", "auto_status"},
// or on a real account not yet authorised the real-account confirmation reply
// ("needs_real_confirmation": true), which opens the authorization dialog; the filled request goes
// back as `toggle_auto_trade(true, authorization)`.

import { clockTime } from "./format.js";
import { autoStateLabel } from "./labels.js";

export const UNREADABLE_TOGGLE = "Reponse illisible de toggle_auto_trade";

// The mode is on and the cycle trades or looks for a trade.
const ACTIVE_STATES = new Set(["MONITORING", "WAITING_SIGNAL", "ORDER_EXECUTED"]);

// The mode stays on but the cycle cannot trade now; it checks again at every cycle.
const PAUSE_STATES = new Set([
  "RISK_PAUSED", "POSITION_LIMIT", "MT5_BLOCKED", "WAITING", "COOLDOWN", "HARD_SL_BLOCKED",
  "HEDGE_BLOCKED", "CORRELATION_BLOCKED", "AGGREGATE_RISK_UNKNOWN", "AGGREGATE_RISK_BLOCKED",
  "ORDER_REFUSED", "ORDER_UNCONFIRMED", "ORDER_BLOCKED", "ERROR",
]);

const PHASE_TEXTS = {
  off: "INACTIF",
  active: "ACTIF",
  paused: "EN PAUSE",
  stopped: "ARRETE",
  confirm: "CONFIRMATION REQUISE",
};

const PHASE_TONES = { off: "", active: "ok", paused: "warn", stopped: "failed", confirm: "warn" };

function text(value) {
  return typeof value === "string" ? value : "";
}

function wholeNumber(value) {
  return typeof value === "number" && Number.isFinite(value) ? Math.trunc(value) : null;
}

// What the mode is doing:
//   "off"      switched off by the user (or never on)
//   "active"   on, and the cycle runs
//   "paused"   on, but a guard holds the cycle back (risk, limits, terminal, cooldown, ...)
//   "stopped"  off because a guard switched it off or refused to switch it on
//   "confirm"  off until the real account is authorised for this session
export function autoPhase(status) {
  const state = text(status?.state);
  if (status?.enabled !== true) {
    if (state === "" || state === "OFF") return "off";
    return state === "REAL_CONFIRMATION_REQUIRED" ? "confirm" : "stopped";
  }
  if (ACTIVE_STATES.has(state)) return "active";
  if (PAUSE_STATES.has(state)) return "paused";
  // A state this page does not know yet: the program's own "operational" flag decides.
  return status.operational === true || state === "OFF" ? "active" : "paused";
}

// "12 marches surveilles", "1 marche surveille".
function watchedText(count) {
  return count + (count > 1 ? " marches surveilles" : " marche surveille");
}

// A timestamp such as "2026-12-16T18:42:13.123456Z" as a local clock time, or "" when unreadable.
function checkTime(stamp) {
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/.test(stamp)) return "";
  // Date reads milliseconds only; the microseconds change nothing at this precision.
  const date = new Date(stamp.replace(/(\.\d{3})\d+Z$/, "$1Z"));
  return Number.isNaN(date.getTime()) ? "" : clockTime(date);
}

// The symbol in view with its confidence, the watch list's size and the last check, joined by
// middle dots; the parts the status does not carry are left out, and all of them while the user
// has the mode off, when nothing is watched.
function detailText(status, phase) {
  const parts = [];
  if (phase === "off") return "";
  const symbol = text(status.symbol);
  const confidence = wholeNumber(status.confidence);
  if (symbol) parts.push(confidence !== null && confidence > 0 ? symbol + " \u00b7 confiance " + confidence + "\u00a0%" : symbol);
  const watched = wholeNumber(status.watchlist_count);
  if (watched !== null && watched >= 0) parts.push(watchedText(watched));
  const checked = checkTime(text(status.last_check_at));
  if (checked) parts.push("verifie a " + checked);
  return parts.join(" \u00b7 ");
}

// What the header shows for a status object; null for anything that is not one.
export function autoStatusView(status) {
  if (!status || typeof status !== "object" || Array.isArray(status)) return null;
  const phase = autoPhase(status);
  const state = text(status.state) || "--";
  const label = autoStateLabel(text(status.state));
  return {
    on: status.enabled === true,
    state,
    stateText: "AUTO: " + label.text,
    stateTitle: "Etat du trading automatique \u00b7 " + (label.title || "Code: --"),
    phase,
    phaseText: PHASE_TEXTS[phase],
    tone: PHASE_TONES[phase],
    message: text(status.message),
    details: detailText(status, phase),
  };
}

// The switch: checked while the mode is on; usable only while an account is open and no switch
// request or authorization is in progress. Its text names the action a click takes, the word the
// program's own messages use ("cliquez sur ACTIVER"); while a request is on its way (`switching`:
// the mode asked for, true or false) it says what is happening, since a first switch-on takes seconds.
export function switchView({ on, connected, busy, switching = null }) {
  const view = {
    checked: on === true,
    disabled: connected !== true || busy === true,
    label: on === true ? "DESACTIVER" : "ACTIVER",
    title: on === true ? "Desactiver le trading automatique" : "Activer le trading automatique",
    switching: busy === true && typeof switching === "boolean",
  };
  if (view.switching) {
    view.label = switching ? "ACTIVATION..." : "DESACTIVATION...";
    view.title = switching ? "Activation du trading automatique en cours" : "Desactivation du trading automatique en cours";
  }
  return view;
}

// What a `toggle_auto_trade` reply means for the page:
//   { authorize: reply }              the real account must be authorised first
//   { done: { ok, on, message } }     switched (on or off), or refused ("ok" false)
// Throws for a reply that is neither.
export function toggleOutcome(reply) {
  if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean") throw new Error(UNREADABLE_TOGGLE);
  if (reply.needs_real_confirmation === true) return { authorize: reply };
  const on = reply.enabled === true;
  const message = text(reply.message) || (!reply.ok ? "Activation AUTO refusee" : on ? "AUTO TRADE actif" : "AUTO TRADE desactive");
  return { done: { ok: reply.ok, on, message } };
}

// Orders the status objects that reach the header. A poll sent before the last switch answered
// may be answered after it, with the status from before the switch: its stamp is stale, so it is
// dropped rather than flicking the switch back for one poll.
export class StatusOrder {
  constructor() {
    this.changes = 0;
  }

  // Taken when a request that may carry a status is sent.
  stamp() {
    return this.changes;
  }

  // The user changed the mode (or the account): earlier stamps are stale.
  changed() {
    this.changes += 1;
  }

  isCurrent(stamp) {
    return stamp === this.changes;
  }
}
