// The page's French words for the program's typed codes, without the DOM: the states of automatic
// trading (the header, the backtest's status counts), why a backtest's day stopped, and the
// management decisions (the journal, the positions table). The code always stays at hand, in the
// tooltip, so a user can quote it.
//
// AUTO_STATE_LABELS must name every state the program can report: the node test reads the list
// from the program's own enumeration (src/app/auto_status.hpp) and fails when one has no label.

import { LOCALE } from "./format.js";

export const AUTO_STATE_LABELS = {
  OFF: "Inactif",
  MONITORING: "Surveillance des marches",
  WAITING: "Aucun marche a trader pour l'instant",
  WAITING_SIGNAL: "En attente d'un signal",
  POSITION_LIMIT: "Nombre maximal de positions atteint",
  RISK_PAUSED: "En pause: limite du jour atteinte",
  HEDGE_BLOCKED: "Bloque: position opposee deja ouverte",
  HARD_SL_BLOCKED: "Bloque: stop loss impossible a placer",
  CORRELATION_BLOCKED: "Bloque: marche correle deja expose",
  COOLDOWN: "Pause apres un trade sur ce marche",
  AGGREGATE_RISK_UNKNOWN: "Bloque: risque global inconnu",
  AGGREGATE_RISK_BLOCKED: "Bloque: budget de risque global atteint",
  ORDER_REFUSED: "Ordre refuse",
  ORDER_EXECUTED: "Ordre execute",
  ORDER_UNCONFIRMED: "Ordre envoye, execution non confirmee",
  ORDER_BLOCKED: "Ordre bloque avant l'envoi",
  MT5_BLOCKED: "Bloque par le terminal (Algo Trading)",
  DISCONNECTED: "Compte deconnecte",
  UNSUPPORTED: "Non disponible sur cette plateforme",
  ACCOUNT_MODE_BLOCKED: "Bloque: mode du compte non confirme",
  REAL_CONFIRMATION_REQUIRED: "Autorisation du compte reel requise",
  ERROR: "Erreur du trading automatique",
};

// { text, title } of `code` in `labels`: its French phrase and the code in the tooltip; a code this
// page does not know yet is shown as itself, never hidden.
function codeLabel(labels, code) {
  const known = typeof code === "string" ? code : "";
  if (known === "") return { text: "--", title: "" };
  const text = Object.hasOwn(labels, known) ? labels[known] : "";
  return text ? { text, title: "Code: " + known } : { text: known, title: "Code: " + known + " (sans libelle)" };
}

// { text, title } of an automatic trading state.
export function autoStateLabel(code) {
  return codeLabel(AUTO_STATE_LABELS, code);
}

// Why the daily guard stopped automatic entries for the rest of a day (a backtest's day stops):
// the reason codes the backtest writes (src/backtest/backtest_run.cpp, day_stop_code).
export const DAY_STOP_LABELS = {
  DAILY_WIN_TARGET: "objectif de gains du jour atteint",
  DAILY_LOSS: "limite de perte du jour atteinte",
  CONSECUTIVE_LOSSES: "trop de pertes consecutives",
  DAILY_AUTO_LOSSES: "limite de pertes AUTO du jour atteinte",
  DAILY_ATTEMPTS: "plafond d'entrees du jour atteint",
  MARGIN_LEVEL: "niveau de marge trop bas",
  HISTORY_UNAVAILABLE: "historique des transactions indisponible",
  ACCOUNT_UNAVAILABLE: "compte indisponible",
  MONEY_MANAGEMENT_INVALID: "reglages de money management invalides",
  OTHER: "autre limite du jour",
};

// { text, title } of a day stop's reason.
export function dayStopLabel(code) {
  return codeLabel(DAY_STOP_LABELS, code);
}

// What management decided for a position: the noun the positions table shows, and what a simulated
// decision would have done.
export const DECISION_ACTIONS = {
  HOLD: { noun: "maintien", simulated: "la gestion aurait garde la position" },
  REDUCE: { noun: "reduction", simulated: "la gestion aurait reduit la position" },
  CLOSE: { noun: "fermeture", simulated: "la gestion aurait ferme la position" },
};

// Why, from the plan's reason (the invalidation's or the stop rule's).
export const DECISION_REASONS = {
  MULTIPLE_OPPOSITE_SIGNALS: "plusieurs signaux opposes",
  SINGLE_OPPOSITE_SIGNAL: "un seul signal oppose",
  NO_CONFIRMED_INVALIDATION: "aucune invalidation confirmee",
  MARKET_DATA_UNAVAILABLE_HARD_SL_RETAINED: "donnees de marche indisponibles, stop conserve",
  STRUCTURE_INVALIDATED: "structure invalidee",
  OPPOSITE_BOS: "cassure de structure opposee",
  OPPOSITE_CHOCH: "changement de caractere oppose",
  INVALIDATION_LEVEL_BROKEN: "niveau d'invalidation franchi",
  PROTECTED_STRUCTURE_BROKEN: "structure protegee cassee",
  STRUCTURAL_SUPPORT_BROKEN: "support structurel casse",
  STRUCTURAL_RESISTANCE_BROKEN: "resistance structurelle cassee",
  ENTRY_ORDER_BLOCK_BROKEN: "bloc d'ordres d'entree casse",
  BREAK_EVEN: "passage au break-even",
  STRUCTURAL_TRAILING: "stop suiveur structurel",
  NORMAL_MANAGEMENT: "gestion normale",
};

const rText = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: "exceptZero" });

// A decision { action, reason, r, simulated } in words, with its codes in the tooltip:
//   text  "Simulation #42: la gestion aurait reduit la position (plusieurs signaux opposes, a -0,23 R)"
//   short "Simulation: reduction a -0,23 R"  (beside the position's stop)
// A decision carried out keeps the program's own line, which says whether the terminal accepted it:
// its `text` is null. null for an action the program does not take.
export function decisionLabel(decision, ticket = null) {
  if (!decision || typeof decision !== "object") return null;
  const action = DECISION_ACTIONS[decision.action];
  if (!action) return null;
  const reason = DECISION_REASONS[decision.reason] ?? String(decision.reason ?? "").toLowerCase().replace(/_/g, " ");
  const at = typeof decision.r === "number" && Number.isFinite(decision.r) ? "a " + rText.format(decision.r) + "\u00a0R" : "";
  const simulated = decision.simulated === true;
  const position = ticket !== null && ticket !== undefined ? " #" + ticket : "";
  const why = [reason, at].filter(Boolean).join(", ");
  const noun = action.noun.charAt(0).toUpperCase() + action.noun.slice(1);
  return {
    text: simulated ? "Simulation" + position + ": " + action.simulated + (why ? " (" + why + ")" : "") : null,
    short: (simulated ? "Simulation: " + action.noun : noun) + (at ? " " + at : ""),
    title: "Codes: " + [simulated ? "SIMULATION" : "", decision.action, decision.reason].filter(Boolean).join(" ") +
      (why && !simulated ? " \u00b7 " + why : ""),
  };
}

// The journal's { text, title } for a log entry the page words itself, or null to show its text.
export function entryLabel(entry) {
  if (!entry || typeof entry !== "object") return null;
  const decision = decisionLabel(entry.decision, Number.isSafeInteger(entry.ticket) ? entry.ticket : null);
  if (!decision) return null;
  return { text: decision.text ?? String(entry.text ?? "").trim(), title: decision.title };
}

// A program's text that quotes the terminal's own comment (`words`, given beside the text: "Request
// executed", "Authorization failed"), cut into [{ text, terminal }] so the page can show the
// comment as the terminal's, untranslated. The text is only located, never interpreted: without
// words, or words it does not quote, it is one plain part.
export function terminalWordsParts(text, words) {
  const whole = String(text ?? "");
  const quoted = typeof words === "string" ? words : "";
  const at = quoted ? whole.lastIndexOf(quoted) : -1;
  if (at < 0) return [{ text: whole, terminal: false }];
  return [
    { text: whole.slice(0, at), terminal: false },
    { text: quoted, terminal: true },
    { text: whole.slice(at + quoted.length), terminal: false },
  ].filter((part) => part.text !== "");
}

export const TERMINAL_WORDS_TITLE = "Les mots du terminal, tels qu'il les a ecrits";
