// The "Simulateur" panel, shown only while the connected terminal is the built-in simulator: the
// terminal's and the account's trading switches, a position opened or closed by hand as the
// terminal's own user would (magic 0, with or without a stop), and the simulator's seed and
// settings. It reads `simulator_state` when an account opens and acts through `simulator_control`;
// every reply carries the state after the action, which the panel shows at once. Its logic is in
// simulator_model.js; the panel builds its own content inside its empty section of index.html.

import { call, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { addPageLine } from "./log.js";
import * as model from "./simulator_model.js";

const panel = document.getElementById("simulator-panel");
const switchInputs = new Map();  // action -> checkbox
let elements = null;
let generation = 0;  // a newer show or hide makes a pending state reply stale

function element(tag, properties = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, properties);
  node.append(...children);
  return node;
}

function labelled(caption, input) {
  return element("label", {}, [element("span", { textContent: caption }), input]);
}

function textInput(id, placeholder, inputMode = "decimal") {
  return element("input", { id, type: "text", placeholder, inputMode, spellcheck: false, autocomplete: "off" });
}

function build() {
  const title = element("h2", { id: "simulator-title", textContent: "Simulateur" });
  const switches = element("div", { className: "simulator-switches" });
  for (const item of model.SWITCHES) {
    const input = element("input", { type: "checkbox", id: "simulator-" + item.action });
    input.dataset.action = item.action;
    input.addEventListener("change", () => switchChanged(input).catch(pageFailure));
    switchInputs.set(item.action, input);
    switches.appendChild(element("label", { className: "check" }, [input, " " + item.label]));
  }

  const side = element("select", { id: "simulator-side" }, [
    element("option", { value: "BUY", textContent: "BUY" }),
    element("option", { value: "SELL", textContent: "SELL" }),
  ]);
  const open = {
    symbol: textInput("simulator-symbol", "ex. EURUSD", "text"),
    side,
    volume: textInput("simulator-volume", "lots"),
    sl: textInput("simulator-sl", "aucun"),
    tp: textInput("simulator-tp", "aucun"),
  };
  const openForm = element("form", { id: "simulator-open-form", noValidate: true }, [
    element("div", { className: "field-row" }, [labelled("Actif", open.symbol), labelled("Sens", open.side)]),
    element("div", { className: "field-row" }, [labelled("Volume", open.volume), labelled("Stop", open.sl)]),
    element("div", { className: "field-row" }, [
      labelled("Objectif", open.tp),
      element("button", { type: "submit", id: "simulator-open-button", textContent: "Ouvrir" }),
    ]),
  ]);
  openForm.addEventListener("submit", (event) => {
    event.preventDefault();
    sendOpen(open).catch(pageFailure);
  });

  const close = { ticket: textInput("simulator-ticket", "ticket", "numeric"), volume: textInput("simulator-close-volume", "tout") };
  const closeForm = element("form", { id: "simulator-close-form", noValidate: true }, [
    element("div", { className: "field-row" }, [labelled("Ticket", close.ticket), labelled("Volume", close.volume)]),
    element("button", { type: "submit", id: "simulator-close-button", textContent: "Fermer la position" }),
  ]);
  closeForm.addEventListener("submit", (event) => {
    event.preventDefault();
    sendClose(close).catch(pageFailure);
  });

  const facts = element("dl", { className: "facts", id: "simulator-facts" });
  const message = element("p", { className: "form-message", id: "simulator-message" });
  message.setAttribute("role", "status");
  const manual = element("details", { open: true }, [
    element("summary", { textContent: "Ordre de l'utilisateur du terminal" }), openForm, closeForm,
  ]);
  const settings = element("details", {}, [element("summary", { textContent: "Seed et reglages" }), facts]);
  panel.replaceChildren(title, switches, manual, settings, message);
  return { facts, message, openButton: openForm.querySelector("button"), closeButton: closeForm.querySelector("button") };
}

function showMessage(text, tone) {
  setText(elements.message, text);
  elements.message.classList.toggle("good", tone === "good");
  elements.message.classList.toggle("bad", tone === "bad");
}

function showState(state) {
  const values = model.switchValues(state);
  for (const [action, input] of switchInputs) {
    input.checked = values[action] === true;
    input.indeterminate = values[action] === null;
  }
  panel.dataset.terminalTradeAllowed = String(values.terminal_trade_allowed);
  const rows = model.settingFacts(state).flatMap(([label, text]) => [
    element("dt", { textContent: label }), element("dd", { textContent: text }),
  ]);
  elements.facts.replaceChildren(...rows);
}

// Shows the reply of an action: its message, in the log too, and the state after it.
function showReply(reply) {
  const { text, tone } = model.replyMessage(reply);
  showMessage(text, tone);
  addPageLine("Simulateur: " + text, tone);
  if (reply && reply.state && typeof reply.state === "object") showState(reply.state);
}

async function act(action, args, controls) {
  for (const control of controls) control.disabled = true;
  try {
    const reply = await call("simulator_control", action, args);
    showReply(reply);
    return reply;
  } finally {
    for (const control of controls) control.disabled = false;
  }
}

async function switchChanged(input) {
  const reply = await act(input.dataset.action, { value: input.checked }, [input]).catch((failure) => {
    input.checked = !input.checked;
    throw failure;
  });
  if (!reply || !reply.state) await showSimulatorPanel();
}

async function sendOpen(fields) {
  const parsed = model.openArguments(Object.fromEntries(Object.entries(fields).map(([key, input]) => [key, input.value])));
  if (parsed.error) {
    showMessage(parsed.error, "bad");
    return;
  }
  await act("open_position", parsed.arguments, [elements.openButton]);
}

async function sendClose(fields) {
  const parsed = model.closeArguments({ ticket: fields.ticket.value, volume: fields.volume.value });
  if (parsed.error) {
    showMessage(parsed.error, "bad");
    return;
  }
  await act("close_position", parsed.arguments, [elements.closeButton]);
}

// Reads the simulator's state and shows the panel, or hides it when the terminal is another one.
export async function showSimulatorPanel() {
  const asked = ++generation;
  let reply;
  try {
    reply = await call("simulator_state");
  } catch (failure) {
    if (asked === generation) panel.hidden = true;
    throw failure;
  }
  if (asked !== generation) return;
  if (!model.isSimulatorState(reply)) {
    panel.hidden = true;
    return;
  }
  if (!elements) elements = build();
  showState(reply);
  panel.hidden = false;
}

export function hideSimulatorPanel() {
  generation += 1;
  panel.hidden = true;
  if (elements) showMessage("", "");
}
