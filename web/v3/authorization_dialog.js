// The real-account authorization dialog: shown when the program answers a command with the
// real-account confirmation reply, for `execute_signal` and for the AUTO switch. It shows
// the account, the safeguards and the phrase to type, and returns the filled authorization request;
// how a request is submitted belongs to the caller (`authorizeSession`), since the grant is part of
// switching automatic trading on. The checks themselves are the program's: a refused request comes
// back as a new confirmation reply carrying the reason, which the dialog shows when it asks again.
// Its texts and the request come from authorization_model.js.

import { setText } from "./dom.js";
import { askUntilDecided, authorizationRequest, authorizationView } from "./authorization_model.js";

const dialog = document.getElementById("authorization-dialog");
const message = document.getElementById("authorization-message");
const accountLine = document.getElementById("authorization-account");
const limitsLine = document.getElementById("authorization-limits");
const scopeLine = document.getElementById("authorization-scope");
const acknowledged = document.getElementById("authorization-acknowledged");
const phraseHint = document.getElementById("authorization-phrase-hint");
const phrase = document.getElementById("authorization-phrase");
const risk = document.getElementById("authorization-risk");
const protectRow = document.getElementById("authorization-protect-row");
const protectManual = document.getElementById("authorization-protect-manual");
const errorLine = document.getElementById("authorization-error");

let pending = null;

// Not a submit button: Enter in a field must authorise, never cancel.
document.getElementById("authorization-cancel-button").addEventListener("click", () => dialog.close("cancel"));

dialog.addEventListener("close", () => {
  const answer = pending;
  pending = null;
  if (!answer) return;
  answer(dialog.returnValue === "authorize" ? authorizationRequest({
    acknowledged: acknowledged.checked,
    phrase: phrase.value,
    risk: risk.value,
    protectManual: protectManual.checked,
  }) : null);
});

// Shows the dialog for a confirmation reply and resolves with the authorization request the user
// filled in, or null when cancelled. `refusal` is the program's reason for refusing the last one.
export function fillAuthorizationRequest(reply, refusal = "") {
  const view = authorizationView(reply);
  if (pending) {
    const previous = pending;
    pending = null;
    previous(null);
  }
  // Asked again, the reply's message is the refusal, shown below the fields.
  if (!refusal) setText(message, view.message);
  setText(accountLine, view.accountLine);
  setText(limitsLine, view.limits);
  setText(scopeLine, view.scope);
  scopeLine.hidden = view.scope === "";
  setText(phraseHint, view.phrase);
  if (!refusal) {
    acknowledged.checked = false;
    phrase.value = "";
    protectManual.checked = false;
    risk.value = view.defaultRisk === null ? "" : String(view.defaultRisk);
  }
  risk.title = "Entre " + view.riskBounds;
  protectRow.hidden = !view.manualProtectionAvailable;
  setText(errorLine, refusal);
  dialog.returnValue = "cancel";
  if (!dialog.open) dialog.showModal();
  return new Promise((resolve) => {
    pending = resolve;
  });
}

// Asks with this dialog until the program grants the authorization or the user gives up (see
// askUntilDecided); `submit(request)` sends a request and resolves with the program's reply.
export function authorizeSession(reply, submit) {
  return askUntilDecided(reply, { fill: fillAuthorizationRequest, submit });
}

// How a filled request is submitted. The grant is part of switching automatic trading on, so the
// AUTO switch (auto_switch.js) registers its submission here at start; a request made before that
// has nowhere to go and the dialog's caller is told so.
export const AUTHORIZATION_UNAVAILABLE = "Autorisation du compte reel indisponible: activez d'abord la session AUTO reelle";
let submitter = null;

export function setAuthorizationSubmitter(submit) {
  submitter = submit;
}

export function submitAuthorization(request) {
  return submitter ? submitter(request) : Promise.resolve({ ok: false, message: AUTHORIZATION_UNAVAILABLE });
}
