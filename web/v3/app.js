// KELVORAN page: the call wrapper every screen uses, and the first screen.
//
// kelvoran.call(operation, ...args) posts the positional arguments as a JSON array to
// /api/<operation> with the launch token (read once from the address fragment, never sent in a
// URL) and resolves with the operation's JSON reply. A failed call (refused, failing operation,
// unreachable application) shows its message in the error banner and rejects with an Error, so a
// screen may react further but the user always sees what went wrong; nothing leaves a blank page.
"use strict";

const APP_VERSION = "3.7.25";

const kelvoran = (() => {
  const tokenMatch = /(?:^|&)token=([0-9a-fA-F]+)/.exec(window.location.hash.slice(1));
  const token = tokenMatch ? tokenMatch[1] : "";

  const banner = document.getElementById("error-banner");
  const bannerText = document.getElementById("error-text");
  document.getElementById("error-close").addEventListener("click", () => { banner.hidden = true; });

  function showError(message) {
    bannerText.textContent = message;
    banner.hidden = false;
  }

  function clearError() {
    banner.hidden = true;
  }

  async function call(operation, ...args) {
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
      showError(message);
      throw new Error(message);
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
      showError(message);
      const error = new Error(message);
      error.status = response.status;
      throw error;
    }
    return reply;
  }

  return { call, showError, clearError, hasToken: () => token !== "" };
})();

// Any failure a screen did not catch still reaches the user.
window.addEventListener("error", (event) => kelvoran.showError("Erreur de l'interface: " + event.message));
window.addEventListener("unhandledrejection", (event) => {
  const reason = event.reason;
  if (!(reason instanceof Error && /^(Echec de|Application injoignable)/.test(reason.message))) {
    kelvoran.showError("Erreur de l'interface: " + (reason && reason.message ? reason.message : reason));
  }
});

async function startDashboard() {
  const bridgeState = document.getElementById("bridge-state");
  const cloudState = document.getElementById("cloud-state");
  const welcome = document.getElementById("welcome-text");
  document.getElementById("version").textContent = "v" + APP_VERSION;
  if (!kelvoran.hasToken()) {
    bridgeState.textContent = "Jeton absent";
    bridgeState.classList.add("failed");
    welcome.textContent = "Ouvrez l'adresse complete affichee au lancement (avec #token=...).";
    kelvoran.showError("Jeton d'acces absent de l'adresse: relancez l'interface depuis le logiciel.");
    return;
  }
  try {
    const integrations = await kelvoran.call("integrations");
    bridgeState.textContent = "Application connectee";
    bridgeState.classList.add("ok");
    cloudState.textContent = integrations.cloud ? "Cloud: configure" : "Cloud: non configure";
    welcome.textContent = "KELVORAN AI TRADING PRO v" + APP_VERSION + " est pret.";
  } catch (failure) {
    bridgeState.textContent = "Application injoignable";
    bridgeState.classList.add("failed");
    welcome.textContent = failure.message;
  }
}

startDashboard();
