// The risk panel's logic, without the DOM: the fields it shows (the program's rules joined with
// the page's labels), the values it reads from them, and what changed since the program's values.
//
// The program serves its one table of rules through `risk_setting_rules`:
//   {"settings": [{"key", "kind": "number"|"whole"|"boolean", "default", "min", "max"}, ...]}
// The page adds only the French label and the group of each key.

import { RISK_LABELS } from "./risk_fields.js";

const KINDS = new Set(["number", "whole", "boolean"]);

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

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

// A field's value as sent: a checkbox's state; a text that reads as a number as that number, and
// anything else as typed, so the program refuses it with its own message.
export function fieldValue(field, raw) {
  if (field.kind === "boolean") return raw === true;
  const text = String(raw).trim();
  const number = Number(text);
  return text !== "" && Number.isFinite(number) ? number : String(raw);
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

// The keys a refusal names (whole words: "max_auto_positions" is not "max_auto_positions_per_symbol").
export function refusedKeys(fields, text) {
  const message = String(text);
  return fields
    .filter((field) => new RegExp("(^|[^A-Za-z0-9_])" + field.key + "($|[^A-Za-z0-9_])").test(message))
    .map((field) => field.key);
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
// loose), but every automatic entry is then refused. The panel says so beside such a value.
export const AUTOMATIC_ENTRY_LIMITS = { max_risk_percent: 20, daily_loss_percent: 20 };

// The note shown beside a setting's field, or "" when the value leaves automatic entries possible.
// `value` is the field's value as sent (see fieldValue): a text that is not a number gets no note,
// the program refuses it with its own message.
export function automaticEntryNote(key, value) {
  if (!Object.hasOwn(AUTOMATIC_ENTRY_LIMITS, key) || typeof value !== "number") return "";
  const limit = AUTOMATIC_ENTRY_LIMITS[key];
  if (!(value > limit)) return "";
  return "Au-dela de " + limit + "\u00a0%: les entrees automatiques seront refusees";
}
