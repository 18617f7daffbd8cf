// The risk settings panel. Connected, it reads `risk_settings` and saves with
// `update_risk_settings`, sending only the settings the user changed (the application keeps the
// others, and may then adjust a dependent budget itself); a refusal changes nothing. Disconnected, the same fields hold the settings
// that accompany the next `connect`. The fields come from the program's rules (`initRiskPanel`,
// before any account opens); their logic is in risk_model.js. A refusal names its setting by key
// (`field`, with its `problem`): the panel shows it beside that field, in the field's French name.
// After a save, it says which settings the program adjusted on its own. Beside a value the settings
// accept but that leaves no automatic entry possible (a risk or daily loss above 20 %, a daily entry
// cap or a watch list of 0), or that the real-account limits cut, a note says so. Numbers may be
// typed with a decimal comma.

import { call, ApiError } from "./api.js";
import { RISK_GROUPS } from "./risk_fields.js";
import * as model from "./risk_model.js";
import { setText } from "./dom.js";
import { showAutoStatus } from "./status.js";
import { addPageLine } from "./log.js";

const form = document.getElementById("risk-form");
const groupsHost = document.getElementById("risk-groups");
const message = document.getElementById("risk-message");
const saveButton = document.getElementById("risk-save-button");
const hint = document.getElementById("risk-hint");
const facts = document.getElementById("risk-facts");
const factAccountMode = document.getElementById("risk-account-mode");
const factProfitProtection = document.getElementById("risk-profit-protection");
const factExitMode = document.getElementById("risk-exit-mode");

const inputs = new Map();  // key -> input element
const notes = new Map();  // key -> the note beside a setting that can stop automatic entries
const errors = new Map();  // key -> the refusal shown beside the field
let account = {};  // { real, grantedRisk } of the open account, for the notes
let fields = [];  // the program's rules with the page's labels, once served
let baseline = {};  // the values the application holds (defaults when offline)
let online = false;
let rulesProblem = "";  // why the fields are missing, while the rules could not be had

// ---- form building and reading -------------------------------------------------------------------

// A line under a field's input (its note or its refusal), hidden until it has something to say.
function fieldLine(label, className, id) {
  const line = document.createElement("small");
  line.className = className;
  line.id = id;
  line.hidden = true;
  label.appendChild(line);
  return line;
}

function buildField(field) {
  const label = document.createElement("label");
  label.className = field.kind === "boolean" ? "check" : "setting";
  const input = document.createElement("input");
  input.name = field.key;
  input.id = "risk-" + field.key;
  input.dataset.key = field.key;
  input.dataset.kind = field.kind;
  if (field.kind === "boolean") {
    input.type = "checkbox";
    label.append(input, document.createTextNode(" " + field.label));
  } else {
    input.type = "text";
    input.inputMode = field.kind === "whole" ? "numeric" : "decimal";
    input.spellcheck = false;
    input.autocomplete = "off";
    input.title = model.fieldTitle(field);
    const caption = document.createElement("span");
    caption.textContent = field.label;
    label.append(caption, input);
    if (model.NOTED_KEYS.includes(field.key)) notes.set(field.key, fieldLine(label, "field-note", "risk-note-" + field.key));
  }
  errors.set(field.key, fieldLine(label, "field-error", "risk-error-" + field.key));
  input.setAttribute("aria-describedby", [notes.get(field.key)?.id, errors.get(field.key).id].filter(Boolean).join(" "));
  input.addEventListener("input", () => {
    clearFieldError(field.key);
    showNote(field);
  });
  inputs.set(field.key, input);
  return label;
}

function showNote(field) {
  const note = notes.get(field.key);
  if (!note) return;
  const text = model.automaticEntryNote(field.key, model.fieldValue(field, inputs.get(field.key).value), account);
  setText(note, text);
  note.hidden = text === "";
}

function buildForm() {
  groupsHost.replaceChildren();
  inputs.clear();
  notes.clear();
  errors.clear();
  for (const group of RISK_GROUPS) {
    const members = fields.filter((field) => field.group === group.id);
    if (members.length === 0) continue;
    const details = document.createElement("details");
    details.open = group.open;
    details.dataset.group = group.id;
    const summary = document.createElement("summary");
    summary.textContent = group.title;
    const body = document.createElement("div");
    body.className = "settings-grid";
    for (const field of members) body.appendChild(buildField(field));
    details.append(summary, body);
    groupsHost.appendChild(details);
  }
  fillFields(baseline);
}

function fillFields(settings) {
  for (const field of fields) {
    const input = inputs.get(field.key);
    const value = settings[field.key];
    if (value === undefined) continue;
    if (field.kind === "boolean") input.checked = value === true;
    else input.value = String(value);
    clearFieldError(field.key);
    showNote(field);
  }
}

function fieldValues() {
  return Object.fromEntries(fields.map((field) => {
    const input = inputs.get(field.key);
    return [field.key, model.fieldValue(field, field.kind === "boolean" ? input.checked : input.value)];
  }));
}

// The settings whose field differs from what the application holds.
export function changedSettings() {
  return model.changedSettings(fields, fieldValues(), baseline);
}

// ---- messages --------------------------------------------------------------------------------

function showMessage(text, tone) {
  setText(message, text);
  message.classList.toggle("good", tone === "good");
  message.classList.toggle("bad", tone === "bad");
}

function clearFieldError(key) {
  inputs.get(key)?.classList.remove("invalid");
  const error = errors.get(key);
  if (error) {
    setText(error, "");
    error.hidden = true;
  }
}

function clearFieldErrors() {
  for (const key of errors.keys()) clearFieldError(key);
}

// Shows a refusal beside the field its reply names (`field`, `problem`; also for a refused
// connection, whose form carries these settings), opens its group and returns that field (its
// `label` is its French name); null when the reply names no field of this panel.
export function markRefusedField(reply) {
  const key = reply && typeof reply.field === "string" ? reply.field : "";
  const field = fields.find((candidate) => candidate.key === key);
  if (!field) return null;
  const input = inputs.get(key);
  input.classList.add("invalid");
  const error = errors.get(key);
  setText(error, model.fieldRefusalText(field, reply.problem, reply.message));
  error.title = String(reply.message ?? "");
  error.hidden = false;
  const details = input.closest("details");
  if (details) details.open = true;
  input.scrollIntoView({ block: "nearest" });
  return field;
}

function yesNo(value, whenTrue, whenFalse) {
  return value === true ? whenTrue : value === false ? whenFalse : "--";
}

function showFacts(settings) {
  const modes = { demo: "demo", real: "reel", unknown: "non confirme" };
  setText(factAccountMode, modes[settings.account_mode] || "--");
  setText(factProfitProtection, yesNo(settings.profit_protection_live, "en direct", "inactive"));
  setText(factExitMode, yesNo(settings.early_exit_simulation, "simulees", "en direct"));
  facts.hidden = false;
}

// ---- application calls -----------------------------------------------------------------------

function showSettings(settings) {
  account = {
    real: settings.real_account === true,
    grantedRisk: typeof settings.real_session_risk_percent === "number" ? settings.real_session_risk_percent : null,
  };
  baseline = model.settingsOrDefaults(fields, settings);
  fillFields(baseline);
  showFacts(settings);
}

export async function loadRiskSettings() {
  try {
    const reply = await call("risk_settings");
    if (reply.ok !== true) {
      showMessage(reply.message || "Reglages indisponibles", "bad");
      return;
    }
    showSettings(reply.settings || {});
    if (reply.auto_status) showAutoStatus(reply.auto_status);
  } catch (failure) {
    showMessage(failure.message, "bad");
  }
}

async function saveSettings() {
  const changes = changedSettings();
  if (Object.keys(changes).length === 0) {
    showMessage("Aucune modification a enregistrer", "");
    return;
  }
  saveButton.disabled = true;
  showMessage("Enregistrement...", "");
  try {
    const reply = await call("update_risk_settings", changes);
    if (reply.ok !== true) {
      const refusal = reply.message || "Reglages refuses";
      clearFieldErrors();
      const refused = markRefusedField(reply);
      showMessage(refused ? "Reglage refuse: voir \u00ab\u00a0" + refused.label + "\u00a0\u00bb" : refusal, "bad");
      message.title = refusal;
      addPageLine("Reglages refuses: " + (refused ? model.refusalText(refused, reply.problem, reply.message) : refusal), "bad");
      return;
    }
    const before = baseline;
    clearFieldErrors();
    showSettings(reply.settings || {});
    if (reply.auto_status) showAutoStatus(reply.auto_status);
    const adjusted = model.adjustedText(model.adjustedSettings(fields, changes, before, baseline));
    const saved = reply.message || "Gestion du risque enregistree";
    showMessage(adjusted ? saved + ". " + adjusted : saved, "good");
    message.title = "";
    addPageLine(adjusted ? saved + ". " + adjusted : saved, "good");
  } catch (failure) {
    showMessage(failure instanceof ApiError ? failure.message : String(failure), "bad");
  } finally {
    saveButton.disabled = fields.length === 0;
  }
}

form.addEventListener("submit", (event) => {
  event.preventDefault();
  if (online) {
    saveSettings();
  } else {
    showMessage("Reglages retenus pour la prochaine connexion", "good");
  }
});

// Connected: the panel edits the account's stored settings. Disconnected: the next connection's.
export function setRiskOnline(connected) {
  online = connected;
  setText(hint, connected ? "Enregistres pour ce compte." : "Ces reglages accompagnent la prochaine connexion.");
  setText(saveButton, connected ? "Enregistrer" : "Retenir");
  if (!connected) {
    account = {};
    baseline = model.defaultSettings(fields);
    facts.hidden = true;
    showMessage(rulesProblem, rulesProblem ? "bad" : "");
  }
}

// After the account and its saved settings were forgotten: the fields go back to the defaults, so
// the next connection does not bring the forgotten values back.
export function resetRiskFields() {
  baseline = model.defaultSettings(fields);
  fillFields(baseline);
}

// Builds the fields from the program's rules (the `risk_setting_rules` reply). Without them the
// panel says why, and a connection carries no settings, so the program applies its own.
export function initRiskPanel(rulesReply) {
  try {
    fields = model.riskFields(rulesReply);
  } catch (failure) {
    showRulesUnavailable(failure.message);
    return;
  }
  rulesProblem = "";
  baseline = model.defaultSettings(fields);
  buildForm();
  saveButton.disabled = false;
}

export function showRulesUnavailable(text) {
  fields = [];
  baseline = {};
  buildForm();
  saveButton.disabled = true;
  rulesProblem = "Reglages du risque indisponibles: " + text;
  showMessage(rulesProblem, "bad");
}
