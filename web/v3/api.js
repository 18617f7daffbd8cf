// The call wrapper every panel uses, and the error banner.
//
// call(operation, ...args) posts the positional arguments as a JSON array to /api/<operation>
// with the launch token (read once from the address fragment, never sent in a URL) and resolves
// with the operation's JSON reply. A failed call (refused, failing operation, unreachable
// application) shows its message in the error banner and rejects with an ApiError, so a panel may
// react further but the user always sees what went wrong. Each banner message belongs to a source
// (the operation's name by default), so a poll that succeeds again removes only its own message.
// Request bodies are never logged: the connection form carries the password.
//
// A failure of the page's own code ("Erreur de l'interface") is shown in the banner and reported to
// the program, which writes it to its standard error, where tests and users see it.

import { INTERFACE_ERROR_PREFIX, ReportLimiter, errorEventText, failureText } from "./error_reports.js";

const tokenMatch = /(?:^|&)token=([0-9a-fA-F]+)/.exec(window.location.hash.slice(1));
const token = tokenMatch ? tokenMatch[1] : "";

const banner = document.getElementById("error-banner");
const bannerText = document.getElementById("error-text");
let bannerSource = null;

document.getElementById("error-close").addEventListener("click", () => {
  banner.hidden = true;
  bannerSource = null;
});

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

export function showError(message, source = "page") {
  bannerText.textContent = message;
  bannerSource = source;
  banner.hidden = false;
}

// Hides the banner when it shows a message of `source` (any message without a source given).
export function clearError(source) {
  if (source !== undefined && source !== bannerSource) return;
  banner.hidden = true;
  bannerSource = null;
}

// The program is reachable while its bridge answers at all (even with a refusal); a request that
// gets no answer means it is not. `listener(reachable)` runs at each change, never for a repeat.
let reachable = null;
const REACHABILITY_SOURCE = "reachability";  // one banner message for every call that gets no answer
let reachabilityListener = () => {};

export function onReachability(listener) {
  reachabilityListener = listener;
}

function setReachable(value) {
  if (reachable === value) return;
  reachable = value;
  try {
    reachabilityListener(value);
  } catch (failure) {
    interfaceError(failureText(failure));
  }
}

export function hasToken() {
  return token !== "";
}

export async function call(operation, ...args) {
  // Trailing omitted arguments are dropped so that the application applies its defaults.
  while (args.length && args[args.length - 1] === undefined) args.pop();
  let response;
  try {
    response = await fetch("/api/" + encodeURIComponent(operation), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kelvoran-Token": token },
      body: JSON.stringify(args),
      cache: "no-store",
    });
  } catch (failure) {
    setReachable(false);
    // The browser's own words ("Failed to fetch") say nothing more than this, and not in French.
    const message = "Application injoignable: le programme ne repond plus (" + operation + "). Relancez-le si besoin, la page reprendra d'elle-meme.";
    showError(message, REACHABILITY_SOURCE);
    throw new ApiError(message, 0);
  }
  setReachable(true);
  clearError(REACHABILITY_SOURCE);
  let reply = null;
  try {
    reply = await response.json();
  } catch (failure) {
    reply = null;
  }
  if (!response.ok) {
    const detail = reply && typeof reply.error === "string" ? reply.error : "HTTP " + response.status;
    const message = "Echec de " + operation + ": " + detail;
    showError(message, operation);
    throw new ApiError(message, response.status);
  }
  if (reply === null || typeof reply !== "object") {
    const message = "Reponse illisible de " + operation;
    showError(message, operation);
    throw new ApiError(message, response.status);
  }
  return reply;
}

// Best effort and quiet: a report that fails is dropped, never shown or reported in turn, and the
// limiter keeps an error storm from flooding the program.
const reports = new ReportLimiter();

function reportToProgram(text) {
  try {
    if (!hasToken() || !reports.allow(text)) return;
    fetch("/api/report_interface_error", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kelvoran-Token": token },
      body: JSON.stringify([text]),
      cache: "no-store",
    }).catch(() => {});
  } catch (ignored) {
    // Nothing more to do: the banner shows the error.
  }
}

// Never throws: an exception escaping an error handler would raise the error event again.
export function interfaceError(text) {
  try {
    showError(INTERFACE_ERROR_PREFIX + text);
  } catch (ignored) {
    // The report below still tells the program.
  }
  reportToProgram(text);
}

// For a failure a panel caught: a failed call has shown itself; anything else is the page's fault.
export function pageFailure(failure) {
  if (failure instanceof ApiError) return;
  interfaceError(failureText(failure));
}

// Any failure a panel did not catch still reaches the user and the program.
window.addEventListener("error", (event) => interfaceError(errorEventText(event)));
window.addEventListener("unhandledrejection", (event) => pageFailure(event.reason));
