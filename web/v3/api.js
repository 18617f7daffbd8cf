// The call wrapper every panel uses, and the error banner.
//
// call(operation, ...args) posts the positional arguments as a JSON array to /api/<operation>
// with the launch token (read once from the address fragment, never sent in a URL) and resolves
// with the operation's JSON reply. A failed call (refused, failing operation, unreachable
// application) shows its message in the error banner and rejects with an ApiError, so a panel may
// react further but the user always sees what went wrong. Each banner message belongs to a source
// (the operation's name by default), so a poll that succeeds again removes only its own message.
// Request bodies are never logged: the connection form carries the password.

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
    const message = "Application injoignable (" + operation + "): " + failure.message;
    showError(message, operation);
    throw new ApiError(message, 0);
  }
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

// Any failure a panel did not catch still reaches the user.
window.addEventListener("error", (event) => showError("Erreur de l'interface: " + event.message));
window.addEventListener("unhandledrejection", (event) => {
  const reason = event.reason;
  if (reason instanceof ApiError) return;  // already shown by call()
  showError("Erreur de l'interface: " + (reason && reason.message ? reason.message : reason));
});
