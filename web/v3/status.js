// The header's automatic-trading status (state, message, risk summary) and account mode, from the
// status object that connect, snapshot and the risk operations carry under "auto_status".

import { setText } from "./dom.js";

const accountMode = document.getElementById("account-mode");
const autoState = document.getElementById("auto-state");
const autoMessage = document.getElementById("auto-message");
const riskSummary = document.getElementById("risk-summary");

const MODE_TEXTS = { demo: "Compte: DEMO", real: "Compte: REEL", unknown: "Compte: NON CONFIRME" };
const NO_SUMMARY = "RISQUE -- \u00b7 BUDGET -- \u00b7 STOP -- \u00b7 MAX --";

function setPillTone(pill, tone) {
  for (const name of ["ok", "warn", "failed"]) pill.classList.toggle(name, name === tone);
}

export function showAccountMode(mode) {
  const known = typeof mode === "string" && MODE_TEXTS[mode] !== undefined;
  setText(accountMode, known ? MODE_TEXTS[mode] : "Compte: --");
  accountMode.dataset.mode = known ? mode : "";
  setPillTone(accountMode, mode === "demo" ? "ok" : mode === "real" ? "warn" : mode === "unknown" ? "failed" : "");
}

export function showAutoStatus(status) {
  if (!status || typeof status !== "object") return;
  const state = typeof status.state === "string" && status.state ? status.state : "--";
  setText(autoState, "AUTO: " + state);
  autoState.dataset.state = state;
  setPillTone(autoState, status.enabled ? (status.operational ? "ok" : "warn") : "");
  setText(autoMessage, typeof status.message === "string" ? status.message : "");
  setText(riskSummary, typeof status.risk_summary === "string" ? status.risk_summary : NO_SUMMARY);
  if (status.account_mode !== undefined) showAccountMode(status.account_mode);
}

export function showDisconnectedStatus(message) {
  setText(autoState, "AUTO: OFF");
  autoState.dataset.state = "OFF";
  setPillTone(autoState, "");
  setText(autoMessage, message || "AUTO TRADE desactive");
  setText(riskSummary, NO_SUMMARY);
  showAccountMode(undefined);
}
