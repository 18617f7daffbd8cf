// The connection panel: `bootstrap` when the page loads, the connection form (`connect`) and the
// two ways to disconnect (keeping or forgetting the saved account). The password is read from its
// field only to send it, never written back into the form, never logged; the field is emptied once
// a connection succeeds. Forgetting the saved account asks for confirmation first.
//
// A terminal path "mt5-link://HOST:PORT" shows the link token field. A token typed there is saved
// (`save_link_token`, a file beside the program's secret key) before `connect`, then the field is
// emptied; it never goes into the connection payload and is never shown again.

import { call } from "./api.js";
import { setText, setTextParts } from "./dom.js";
import { connectionPayload, isLinkPath, linkTokenToSave } from "./connection_payload.js";
import { changedSettings, markRefusedField, resetRiskFields } from "./risk.js";
import { addPageLine } from "./log.js";
import { TERMINAL_WORDS_TITLE, terminalWordsParts } from "./labels.js";

const form = document.getElementById("connection-form");
const connectButton = document.getElementById("connect-button");
const formMessage = document.getElementById("connection-message");
const sessionView = document.getElementById("session-view");
const sessionMessage = document.getElementById("session-message");
const sessionLogin = document.getElementById("session-login");
const sessionServer = document.getElementById("session-server");
const sessionPlatform = document.getElementById("session-platform");
const keepButton = document.getElementById("disconnect-keep-button");
const forgetButton = document.getElementById("disconnect-forget-button");
const forgetDialog = document.getElementById("forget-dialog");
const simulatorNote = document.getElementById("connection-simulator-note");
const linkTokenField = document.getElementById("connection-link-token-field");
const linkToken = document.getElementById("connection-link-token");
const fields = {
  platform: document.getElementById("connection-platform"),
  broker: document.getElementById("connection-broker"),
  server: document.getElementById("connection-server"),
  login: document.getElementById("connection-login"),
  password: document.getElementById("connection-password"),
  terminal_path: document.getElementById("connection-terminal-path"),
  account_mode: document.getElementById("connection-account-mode"),
};

let listeners = { connected: () => {}, disconnected: () => {} };

function showFormMessage(element, text, tone) {
  setText(element, text);
  element.classList.toggle("good", tone === "good");
  element.classList.toggle("bad", tone === "bad");
}

function setBusy(busy) {
  connectButton.disabled = busy;
  keepButton.disabled = busy;
  forgetButton.disabled = busy;
}

// ---- views -----------------------------------------------------------------------------------

function showSession(reply) {
  const account = reply.account && typeof reply.account === "object" ? reply.account : {};
  const login = account.login !== undefined ? String(account.login) : fields.login.value.trim();
  const server = typeof account.server === "string" && account.server ? account.server : fields.server.value.trim();
  const platform = typeof reply.platform === "string" && reply.platform ? reply.platform : fields.platform.value;
  setText(sessionLogin, login || "--");
  setText(sessionServer, server || "--");
  setText(sessionPlatform, platform);
  // The form shows the open account, so that after a disconnection it is ready to reopen it.
  if (login && login !== "0") fields.login.value = login;
  if (server) fields.server.value = server;
  if ([...fields.platform.options].some((option) => option.value === platform)) fields.platform.value = platform;
  showFormMessage(sessionMessage, reply.message || "Compte connecte", "good");
  form.hidden = true;
  sessionView.hidden = false;
}

function showForm(text, tone) {
  sessionView.hidden = true;
  form.hidden = false;
  showFormMessage(formMessage, text || "", tone);
}

function enterConnected(reply) {
  fields.password.value = "";
  showSession(reply);
  listeners.connected(reply);
}

function enterDisconnected(text, tone) {
  showForm(text, tone);
  listeners.disconnected();
}

// The built-in simulator's note while the path chooses it (empty, or the word "simulator").
function showLinkTokenField() {
  linkTokenField.hidden = !isLinkPath(fields.terminal_path.value);
  const path = fields.terminal_path.value.trim();
  simulatorNote.hidden = !(path === "" || path.toLowerCase() === "simulator");
}

// ---- application calls -----------------------------------------------------------------------

// Saves a typed link token; false (with the reason shown) when it was refused.
async function saveLinkToken() {
  const token = linkTokenToSave(fields.terminal_path.value, linkToken.value);
  if (token === null) return true;
  const reply = await call("save_link_token", token);
  linkToken.value = "";
  if (reply.ok !== true) {
    showFormMessage(formMessage, reply.message || "Jeton du lien MT5 refuse", "bad");
    return false;
  }
  return true;
}

async function connect() {
  setBusy(true);
  showFormMessage(formMessage, "Connexion en cours...", "");
  try {
    if (!(await saveLinkToken())) return;
    const texts = Object.fromEntries(Object.entries(fields).map(([name, field]) => [name, field.value]));
    const reply = await call("connect", connectionPayload(texts, changedSettings()));
    if (reply.connected === true) {
      addPageLine("Connecte: " + (reply.message || ""), "good");
      enterConnected(reply);
    } else {
      const refusal = reply.message || "Connexion refusee";
      const refused = markRefusedField(reply);
      if (refused) {
        showFormMessage(formMessage, "Reglage du risque refuse: voir \u00ab\u00a0" + refused.label + "\u00a0\u00bb", "bad");
      } else {
        showFormMessage(formMessage, refusal, "bad");
        setTextParts(formMessage, terminalWordsParts(refusal, reply.terminal_words), TERMINAL_WORDS_TITLE);
      }
      formMessage.title = refusal;
      // The program's refusal names itself ("Connexion refusee: ..."): no prefix of the page's own.
      addPageLine(refusal, "bad", reply.terminal_words);
    }
  } catch (failure) {
    showFormMessage(formMessage, failure.message, "bad");
  } finally {
    setBusy(false);
  }
}

async function disconnect(forgetAccount) {
  setBusy(true);
  showFormMessage(sessionMessage, "Deconnexion...", "");
  const text = forgetAccount
    ? "Compte deconnecte et oublie, avec ses reglages du risque"
    : "Compte deconnecte; il sera rouvert au prochain lancement";
  try {
    await call("disconnect", forgetAccount);
    addPageLine(text, "info");
    enterDisconnected(text, "");
    if (forgetAccount) resetRiskFields();
  } catch (failure) {
    // The application has closed the session even when closing the terminal failed.
    enterDisconnected(failure.message, "bad");
  } finally {
    setBusy(false);
  }
}

export async function bootstrap() {
  setBusy(true);
  showFormMessage(formMessage, "Ouverture du compte enregistre...", "");
  try {
    const reply = await call("bootstrap");
    if (reply.connected === true) {
      addPageLine("Compte enregistre rouvert: " + (reply.message || ""), "good");
      enterConnected(reply);
    } else if (reply.needs_login === true) {
      showForm(reply.message || "Configurez votre connexion", "");
    } else {
      showForm(reply.message || "Connexion impossible", "bad");
      addPageLine("Compte enregistre non rouvert: " + (reply.message || ""), "bad", reply.terminal_words);
    }
  } catch (failure) {
    showForm(failure.message, "bad");
  } finally {
    setBusy(false);
  }
}

// The account was lost behind the page's back (the application reports it disconnected).
export function connectionLost(message) {
  addPageLine(message, "bad");
  enterDisconnected(message, "bad");
}

export function initConnection(handlers) {
  listeners = { ...listeners, ...handlers };
  fields.terminal_path.addEventListener("input", showLinkTokenField);
  showLinkTokenField();
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    connect();
  });
  keepButton.addEventListener("click", () => disconnect(false));
  forgetButton.addEventListener("click", askToForget);
  // Closed by its buttons (returnValue "forget" or "cancel") or by Escape (returnValue left "").
  forgetDialog.addEventListener("close", () => {
    if (forgetDialog.returnValue === "forget") disconnect(true);
  });
}

function askToForget() {
  forgetDialog.returnValue = "";
  forgetDialog.showModal();
}
