// The header's automatic-trading status and account mode, from the status object that connect,
// snapshot, the risk operations and the AUTO switch carry under "auto_status": the state, whether
// the mode runs, is paused or was stopped (with the program's reason), the symbol in view with its
// confidence, the watch list's size and the risk summary. What it shows comes from
// auto_switch_model.js; the switch itself is auto_switch.js, told of each status shown.

import { setText } from "./dom.js";
import { StatusOrder, autoStatusView } from "./auto_switch_model.js";

const accountMode = document.getElementById("account-mode");
const autoState = document.getElementById("auto-state");
const autoPhase = document.getElementById("auto-phase");
const autoMessage = document.getElementById("auto-message");
const autoDetails = document.getElementById("auto-details");
const riskSummary = document.getElementById("risk-summary");

const MODE_TEXTS = { demo: "Compte: DEMO", real: "Compte: REEL", unknown: "Compte: NON CONFIRME" };
const NO_SUMMARY = "RISQUE -- \u00b7 BUDGET -- \u00b7 STOP -- \u00b7 MAX --";

const order = new StatusOrder();
let statusListener = () => {};

function setPillTone(pill, tone) {
  for (const name of ["ok", "warn", "failed"]) pill.classList.toggle(name, name === tone);
}

export function showAccountMode(mode) {
  const known = typeof mode === "string" && MODE_TEXTS[mode] !== undefined;
  setText(accountMode, known ? MODE_TEXTS[mode] : "Compte: --");
  accountMode.dataset.mode = known ? mode : "";
  setPillTone(accountMode, mode === "demo" ? "ok" : mode === "real" ? "warn" : mode === "unknown" ? "failed" : "");
}

function showView(view) {
  setText(autoState, view.stateText);
  autoState.title = view.stateTitle;
  autoState.dataset.state = view.state;
  setPillTone(autoState, view.tone);
  // Said in words only when the mode is held back or was stopped; the state's tone tells the rest.
  setText(autoPhase, view.phaseText);
  autoPhase.dataset.phase = view.phase;
  autoPhase.hidden = view.phase === "off" || view.phase === "active";
  setPillTone(autoPhase, view.tone);
  setText(autoMessage, view.message);
  autoMessage.title = view.message;
  autoMessage.dataset.phase = view.phase;
  setText(autoDetails, view.details);
  statusListener(view);
}

// The stamp to take when sending a request whose reply carries a status (see StatusOrder).
export function autoStatusStamp() {
  return order.stamp();
}

// Shows a status object; one from a request sent before the last change of mode is dropped.
export function showAutoStatus(status, stamp = order.stamp()) {
  if (!order.isCurrent(stamp)) return;
  const view = autoStatusView(status);
  if (!view) return;
  showView(view);
  setText(riskSummary, typeof status.risk_summary === "string" ? status.risk_summary : NO_SUMMARY);
  if (status.account_mode !== undefined) showAccountMode(status.account_mode);
}

// Shows the status a change of mode answered with, and makes older replies stale.
export function showChangedAutoStatus(status) {
  order.changed();
  showAutoStatus(status);
}

export function showDisconnectedStatus(message) {
  order.changed();
  showView(autoStatusView({ enabled: false, state: "OFF", message: message || "AUTO TRADE desactive" }));
  setText(riskSummary, NO_SUMMARY);
  showAccountMode(undefined);
}

// `listener(view)` runs after each status shown (the view of auto_switch_model.js).
export function onAutoStatusShown(listener) {
  statusListener = listener;
}
