// The analysis panel's "Executer" button: shown for an executable signal only (BUY or SELL, a
// confidence of at least 85, a signal token), it asks for confirmation and then sends exactly the
// analysed signal to `execute_signal`. A refusal shows the program's message; on a real account not
// yet authorised, the reply opens the authorization dialog. A new analysis arriving while the
// question is open cancels the execution: the user confirmed another signal. Its texts come from
// execution_model.js.

import { call, pageFailure } from "./api.js";
import { addPageLine } from "./log.js";
import { confirmAction } from "./confirm_dialog.js";
import { authorizeSession, submitAuthorization } from "./authorization_dialog.js";
import { executableSignal, executionArguments, executionConfirmation, executionOutcome } from "./execution_model.js";

const button = document.getElementById("execute-button");

let signal = null;
let busy = false;
let report = () => {};
let executed = () => {};

function showButton() {
  button.hidden = signal === null;
  button.disabled = signal === null || busy;
  button.textContent = signal ? "Executer " + signal.direction : "Executer";
  button.dataset.direction = signal ? signal.direction.toLowerCase() : "";
}

async function execute() {
  const shown = signal;
  if (!shown || busy) return;
  if (!(await confirmAction(executionConfirmation(shown)))) return;
  if (signal !== shown) {
    report("Analyse mise a jour entre-temps: verifiez le nouveau signal avant d'executer", "bad");
    return;
  }
  busy = true;
  showButton();
  report("Execution du signal " + shown.direction + " " + shown.symbol + "...", "");
  try {
    const outcome = executionOutcome(await call("execute_signal", ...executionArguments(shown)));
    if (outcome.authorize) {
      report(outcome.authorize.message, "bad");
      const granted = await authorizeSession(outcome.authorize, submitAuthorization);
      if (granted) {
        const text = granted.ok ? "Session reelle autorisee et AUTO active: executez de nouveau le signal" : granted.message || "Autorisation refusee";
        report(text, granted.ok ? "good" : "bad");
      }
      return;
    }
    const { ok, message } = outcome.done;
    report(message, ok ? "good" : "bad");
    addPageLine((ok ? "Signal execute: " : "Signal refuse: ") + message, ok ? "good" : "bad");
    if (ok) executed();
  } catch (failure) {
    report(failure.message, "bad");
    pageFailure(failure);
  } finally {
    busy = false;
    showButton();
  }
}

// `options.report(text, tone)` shows a line in the analysis panel; `options.executed()` runs after
// an accepted order (the positions and the history are read again).
export function initExecution(options) {
  report = options.report;
  executed = options.executed;
  button.addEventListener("click", execute);
  showButton();
}

// The analysis reply on screen, or null when the panel shows none.
export function showExecutableSignal(reply) {
  signal = executableSignal(reply);
  showButton();
}
