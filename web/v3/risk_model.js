// The risk panel's logic, without the DOM: the fields it shows (the program's rules joined with
// the page's labels), the values it reads from them, and what changed since the program's values.
//
// The program serves its one table of rules through `risk_setting_rules`:
//   {"settings": [{"key", "kind": "number"|"whole"|"boolean", "default", "min", "max"}, ...]}
// The page adds only the French label and the group of each key.

import { RISK_LABELS } from "./risk_fields.js";
import { LOCALE, typedNumber } from "./format.js";
import { isNumber } from "./values.js";

const KINDS = new Set(["number", "whole", "boolean"]);

function fieldOf(rule, label, group) {
  const field = { key: rule.key, kind: rule.kind, default: rule.default, label, group };
  if (rule.kind !== "boolean") {
    if (isNumber(rule.min)) field.min = rule.min;
    if (isNumber(rule.max)) field.max = rule.max;
  }
  return field;
}

// The fields in the page's order, then any setting the page has no label for, under its key in the
// "other" group; a label without a rule is left out, since the program would not accept its key.
export function riskFields(reply, labels = RISK_LABELS) {
  if (!reply || !Array.isArray(reply.settings)) throw new Error("Reponse illisible de risk_setting_rules");
  const rules = new Map();
  for (const rule of reply.settings) {
    if (rule && typeof rule.key === "string" && rule.key && KINDS.has(rule.kind)) rules.set(rule.key, rule);
  }
  const fields = [];
  for (const { key, label, group } of labels) {
    const rule = rules.get(key);
    if (!rule) continue;
    fields.push(fieldOf(rule, label, group));
    rules.delete(key);
  }
  for (const rule of rules.values()) fields.push(fieldOf(rule, rule.key, "other"));
  return fields;
}

export function defaultSettings(fields) {
  return Object.fromEntries(fields.map((field) => [field.key, field.default]));
}

// The program's values, with the default for a key its reply lacks.
export function settingsOrDefaults(fields, settings) {
  const source = settings && typeof settings === "object" ? settings : {};
  return Object.fromEntries(
    fields.map((field) => [field.key, source[field.key] !== undefined ? source[field.key] : field.default]));
}

// A field's value as sent: a checkbox's state; a text that reads as a number as that number (a
// decimal comma as a point, by the page's one rule for typed numbers), and anything else as typed,
// so the program refuses it with its own message.
export function fieldValue(field, raw) {
  if (field.kind === "boolean") return raw === true;
  const number = typedNumber(raw);
  return typeof number === "number" && Number.isFinite(number) ? number : String(raw);
}

// The settings whose value differs from what the program holds. `values`: key -> field value.
export function changedSettings(fields, values, baseline) {
  const changes = {};
  for (const field of fields) {
    const value = values[field.key];
    if (value !== undefined && value !== baseline[field.key]) changes[field.key] = value;
  }
  return changes;
}

const boundText = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 6 });

// Why a field was refused, from the reply's typed `problem` ("invalid", "range", "whole",
// "conflict") and the field's own rule, in words: "la valeur doit etre comprise entre 0,1 et 1 000 000".
// A conflict between two settings is the program's own sentence, which names neither key.
export function refusalReason(field, problem, message) {
  if (problem === "range" && field.min !== undefined && field.max !== undefined)
    return "la valeur doit etre comprise entre " + boundText.format(field.min) + " et " + boundText.format(field.max);
  if (problem === "whole") return "la valeur doit etre un nombre entier";
  if (problem === "invalid") return field.kind === "boolean" ? "valeur invalide" : "nombre attendu (par exemple 1,5)";
  return String(message ?? "");
}

// The refusal in the field's French name, for the journal: "Risque par position (%): la valeur ...".
export function refusalText(field, problem, message) {
  return field.label + ": " + refusalReason(field, problem, message);
}

// The same beside the field itself, whose label is right above: "La valeur doit etre ...".
export function fieldRefusalText(field, problem, message) {
  const reason = refusalReason(field, problem, message);
  return reason.charAt(0).toUpperCase() + reason.slice(1);
}

// The settings the program changed on its own when it saved `sent`: [{ key, label, value }] for each
// field not sent whose value differs between `before` and `after` (both the program's values).
export function adjustedSettings(fields, sent, before, after) {
  return fields
    .filter((field) => !Object.hasOwn(sent, field.key) && after[field.key] !== undefined && after[field.key] !== before[field.key])
    .map((field) => ({ key: field.key, label: field.label, value: after[field.key] }));
}

// "Ajuste par le programme: Budget de risque global (%) 1000", or "" when nothing was adjusted.
export function adjustedText(adjusted) {
  if (adjusted.length === 0) return "";
  const parts = adjusted.map(({ label, value }) =>
    label + " " + (typeof value === "number" ? boundText.format(value) : value === true ? "oui" : value === false ? "non" : String(value)));
  return "Ajuste par le programme: " + parts.join(" \u00b7 ");
}

// The input's tooltip: the key and the accepted range.
export function fieldTitle(field) {
  if (field.min !== undefined && field.max !== undefined) return field.key + " (" + field.min + " a " + field.max + ")";
  if (field.min !== undefined) return field.key + " (min " + field.min + ")";
  if (field.max !== undefined) return field.key + " (max " + field.max + ")";
  return field.key;
}

// The engine sizes an automatic entry only for a risk of at most 20 % per position, and its daily
// guard accepts a daily loss of at most 20 %: the settings take larger values (their ceilings are
// loose), but every automatic entry is then refused. A daily entry cap of 0, or a watch list of 0,
// leaves nothing to enter either. The panel says so beside such a value.
export const AUTOMATIC_ENTRY_LIMITS = { max_risk_percent: 20, daily_loss_percent: 20 };
const NOTHING_TO_ENTER = {
  max_daily_auto_trades: "0: aucune entree automatique par jour, le mode AUTO n'ouvrira rien",
  max_auto_watchlist: "0: aucun actif surveille, le mode AUTO n'ouvrira rien",
};

// The keys a note may follow.
export const NOTED_KEYS = [...Object.keys(AUTOMATIC_ENTRY_LIMITS), ...Object.keys(NOTHING_TO_ENTER)];

// The note shown beside a setting's field, or "" when the value leaves automatic entries possible.
// `value` is the field's value as sent (see fieldValue): a text that is not a number gets no note,
// the program refuses it with its own message. `account` ({ real, grantedRisk }: the settings'
// "real_account" and "real_session_risk_percent") adds what the real-account limits do: there, an
// automatic entry risks at most the risk granted to the session.
export function automaticEntryNote(key, value, account = {}) {
  if (typeof value !== "number" || !Number.isFinite(value)) return "";
  if (Object.hasOwn(AUTOMATIC_ENTRY_LIMITS, key)) {
    const limit = AUTOMATIC_ENTRY_LIMITS[key];
    if (value > limit) return "Au-dela de " + limit + "\u00a0%: les entrees automatiques seront refusees";
  }
  if (Object.hasOwn(NOTHING_TO_ENTER, key) && value === 0) return NOTHING_TO_ENTER[key];
  if (key !== "max_risk_percent" || account.real !== true) return "";
  const granted = account.grantedRisk;
  if (typeof granted !== "number" || !Number.isFinite(granted))
    return "Compte reel: les entrees automatiques risquent au plus le risque accorde a l'autorisation de la session";
  if (value > granted)
    return "Compte reel: les entrees automatiques risquent au plus " + boundText.format(granted) +
      "\u00a0%, le risque accorde a l'autorisation de la session";
  return "";
}
