// The analysis panel's "Executer" button. For an executable signal (BUY or SELL, a confidence of at
// least 85, a signal token) it first asks the program's dry run, `execute_signal_preview`, whether
// the order would pass its guards: the button is offered only then, and otherwise the refusal shows
// beside the signal. A click runs the dry run again (the market may have moved), asks for
// confirmation with the order it prepared (entry, stop, target, volume, risk), and then sends
// exactly the analysed signal to `execute_signal`. A refusal shows the program's message; on a real
// account not yet authorised, the reply opens the authorization dialog. A new analysis arriving
// while a check or the question is open cancels the execution: the user confirmed another signal.
// Its texts come from execution_model.js.

import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { addPageLine } from "./log.js";
import { confirmAction } from "./confirm_dialog.js";
import { authorizeSession, submitAuthorization } from "./authorization_dialog.js";
import {
  executableSignal, executionArguments, executionConfirmation, executionOutcome, movedLevelsNote, previewOutcome,
} from "./execution_model.js";

const button = document.getElementById("execute-button");
const checkLine = document.getElementById("execution-check");

let signal = null;
let prepared = null;  // the order of the signal's last passed dry run, null until one passed
let checking = 0;     // number of the latest dry run: only its answer counts
let busy = false;
let report = () => {};
let executed = () => {};

function showButton() {
  const offered = signal !== null && prepared !== null;
  button.hidden = !offered;
  button.disabled = !offered || busy;
  button.textContent = offered ? "Executer " + signal.direction : "Executer";
  button.dataset.direction = offered ? signal.direction.toLowerCase() : "";
}

function showCheck(text, tone) {
  setText(checkLine, text);
  checkLine.hidden = text === "";
  checkLine.classList.toggle("bad", tone === "bad");
}

// The dry run for the signal on screen; resolves with its outcome, or null when another signal
// came meanwhile or the call failed.
async function dryRun(shown) {
  const number = ++checking;
  try {
    const outcome = previewOutcome(await call("execute_signal_preview", ...executionArguments(shown)));
    if (number !== checking || signal !== shown) return null;
    prepared = outcome.prepared ?? null;
    showCheck(outcome.refused === undefined ? "" : "Execution indisponible: " + outcome.refused, "bad");
    checkLine.dataset.refused = outcome.refused === undefined ? "" : "true";
    return outcome;
  } catch (failure) {
    if (number !== checking || signal !== shown) return null;
    prepared = null;
    showCheck("", "");
    pageFailure(failure);
    return null;
  } finally {
    if (number === checking) showButton();
  }
}

async function execute() {
  const shown = signal;
  if (!shown || busy) return;
  busy = true;
  showButton();
  try {
    const checked = await dryRun(shown);
    if (!checked || checked.refused !== undefined) return;
    const order = checked.prepared;
    if (!(await confirmAction(executionConfirmation(shown, order)))) return;
    if (signal !== shown) {
      report("Analyse mise a jour entre-temps: verifiez le nouveau signal avant d'executer", "bad");
      return;
    }
    report("Execution du signal " + shown.direction + " " + shown.symbol + "...", "");
    const reply = await call("execute_signal", ...executionArguments(shown));
    const outcome = executionOutcome(reply);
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
    const moved = ok ? movedLevelsNote(order, reply) : "";
    const text = moved ? message + ". " + moved : message;
    report(text, ok ? "good" : "bad");
    addPageLine((ok ? "Signal execute: " : "Signal refuse: ") + text, ok ? "good" : "bad");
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
  showCheck("", "");
}

// The analysis reply on screen, or null when the panel shows none. An executable signal is checked
// by the dry run before the button is offered.
export function showExecutableSignal(reply) {
  signal = executableSignal(reply);
  prepared = null;
  checking += 1;
  checkLine.dataset.refused = "";
  showCheck(signal ? "Verification de l'execution..." : "", "");
  showButton();
  if (signal) dryRun(signal);
}
