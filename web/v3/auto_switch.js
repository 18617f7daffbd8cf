// The header's AUTO switch: switches automatic trading on and off with `toggle_auto_trade`. Its
// checked state is the program's, from every status shown (status.js), so a guard that switches
// the mode off unchecks it at the next poll. On a real account not yet authorised the program
// answers with the real-account confirmation reply: the authorization dialog asks for the phrase
// and the risk, and the filled request goes back through this switch's submission, which the
// signal execution's dialog uses too, since the grant is part of switching the mode on. A refusal
// is shown in the dialog, which asks again; cancelling sends nothing. Its logic is in
// auto_switch_model.js.

import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { addPageLine } from "./log.js";
import { refreshSnapshotNow } from "./live.js";
import { onAutoStatusShown, showChangedAutoStatus } from "./status.js";
import { authorizeSession, setAuthorizationSubmitter, submitAuthorization } from "./authorization_dialog.js";
import { switchView, toggleOutcome } from "./auto_switch_model.js";

const button = document.getElementById("auto-switch");
const label = document.getElementById("auto-switch-label");

let on = false;
let connected = false;
let busy = false;
let switching = null;  // the mode a request on its way asks for

function showSwitch() {
  const view = switchView({ on, connected, busy, switching });
  button.setAttribute("aria-checked", String(view.checked));
  button.classList.toggle("switching", view.switching);
  button.disabled = view.disabled;
  button.title = view.title;
  button.setAttribute("aria-busy", String(busy));
  setText(label, view.label);
}

// Sends one switch request and shows the status it answers with at once; the poll brings the log
// lines the change wrote.
async function sendToggle(enabled, authorization) {
  const reply = await call("toggle_auto_trade", enabled, authorization);
  if (reply && reply.auto_status) showChangedAutoStatus(reply.auto_status);
  refreshSnapshotNow();
  return reply;
}

function showDecision({ ok, message }) {
  // Accepted changes reach the log through the program's own status lines.
  if (!ok) addPageLine("AUTO refuse: " + message, "bad");
}

async function toggle() {
  if (busy || !connected) return;
  busy = true;
  switching = !on;
  showSwitch();
  try {
    const outcome = toggleOutcome(await sendToggle(!on));
    if (!outcome.authorize) {
      showDecision(outcome.done);
      return;
    }
    const decided = await authorizeSession(outcome.authorize, submitAuthorization);
    if (decided === null) {
      addPageLine("Autorisation AUTO reelle annulee: rien n'a ete envoye", "info");
      return;
    }
    showDecision(toggleOutcome(decided).done);
  } catch (failure) {
    addPageLine("AUTO: " + failure.message, "bad");
    pageFailure(failure);
  } finally {
    busy = false;
    switching = null;
    showSwitch();
  }
}

export function initAutoSwitch() {
  button.addEventListener("click", toggle);
  onAutoStatusShown((view) => {
    on = view.on;
    showSwitch();
  });
  setAuthorizationSubmitter((request) => sendToggle(true, request));
  showSwitch();
}

// AUTO as the switch last showed it, for the commands that stop it before acting (close all).
export function autoSwitchedOn() {
  return on;
}

// Switches AUTO off; resolves with the decision { ok, message }.
export async function switchAutoOff() {
  const outcome = toggleOutcome(await sendToggle(false));
  return outcome.done ?? { ok: false, message: "AUTO non coupe" };
}

// Usable only while an account is open.
export function setAutoSwitchOnline(online) {
  connected = online;
  showSwitch();
}
