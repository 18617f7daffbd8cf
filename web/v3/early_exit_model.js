// The early-exit report's texts, without the DOM.
//
// `simulation_report()` replies {"ok": true, "report": {...}} or {"ok": false, "message"}. The
// report holds "enabled" (exits are simulated, not sent), "detected_exits", "actual_loss",
// "simulated_loss", "saved_amount", "avoided_stops", "premature_exits", "impact",
// "actual_result", "simulated_result", "message" and "trades": one object per finished simulated
// trade with "position_id", "actual_result", "simulated_result", "actual_exit_reason",
// "simulated_exit_reason", "initial_stop_avoided", "too_early" and "amount_saved".

import { money, percent, signedMoney } from "./format.js";
import { isNumber } from "./values.js";

export const UNREADABLE_REPORT = "Reponse illisible de simulation_report";
export const WIN_RATE_MEANING = "part des trades dont la sortie simulee fait mieux que le resultat reel";

// R figures are shown only when the trades carry them; these are the names they go by.
const R_FIGURES = [
  ["actual_r", "R reel moyen"],
  ["simulated_r", "R simule moyen"],
];

function count(value) {
  return Number.isInteger(value) ? String(value) : "--";
}

function text(value) {
  return typeof value === "string" && value ? value : "--";
}

// The share of trades whose simulated result beat the actual one: { rate (percent or null), better, total }.
export function winRate(trades) {
  const scored = (Array.isArray(trades) ? trades : [])
    .filter((trade) => trade && isNumber(trade.actual_result) && isNumber(trade.simulated_result));
  const better = scored.filter((trade) => trade.simulated_result > trade.actual_result).length;
  return { rate: scored.length ? (100 * better) / scored.length : null, better, total: scored.length };
}

// [label, text] for each R figure the trades carry (their average over the trades that have it).
export function rFigures(trades) {
  const list = Array.isArray(trades) ? trades : [];
  return R_FIGURES.flatMap(([key, label]) => {
    const values = list.filter((trade) => trade && isNumber(trade[key])).map((trade) => trade[key]);
    if (values.length === 0) return [];
    const average = values.reduce((sum, value) => sum + value, 0) / values.length;
    return [[label, (average > 0 ? "+" : "") + average.toFixed(2) + "R"]];
  });
}

function tradeRow(trade) {
  const saved = isNumber(trade.amount_saved) ? trade.amount_saved
    : isNumber(trade.actual_result) && isNumber(trade.simulated_result) ? trade.simulated_result - trade.actual_result
      : null;
  const marks = [];
  if (trade.initial_stop_avoided === true) marks.push("stop evite");
  if (trade.too_early === true) marks.push("trop tot");
  return {
    better: isNumber(trade.actual_result) && isNumber(trade.simulated_result) && trade.simulated_result > trade.actual_result,
    cells: [
      trade.position_id === undefined || trade.position_id === null ? "--" : String(trade.position_id),
      text(trade.actual_exit_reason),
      signedMoney(trade.actual_result),
      signedMoney(trade.simulated_result),
      signedMoney(saved),
      marks.join(", "),
    ],
  };
}

export const TRADE_COLUMNS = ["Position", "Sortie reelle", "Reel", "Simule", "Ecart", ""];

// { refused: message } for an "ok" false reply, or { report: { mode, facts, message, rows } }:
// facts are [label, text] pairs in the panel's order, rows the finished trades newest first.
// Throws for a reply that is neither.
export function reportView(reply) {
  if (!reply || typeof reply !== "object" || Array.isArray(reply)) throw new Error(UNREADABLE_REPORT);
  if (reply.ok === false) return { refused: text(reply.message) === "--" ? "Rapport indisponible" : reply.message };
  const report = reply.report;
  if (reply.ok !== true || !report || typeof report !== "object") throw new Error(UNREADABLE_REPORT);
  const trades = Array.isArray(report.trades) ? report.trades.filter((trade) => trade && typeof trade === "object") : [];
  const rate = winRate(trades);
  const facts = [
    ["Sorties detectees", count(report.detected_exits)],
    ["Stops evites", count(report.avoided_stops)],
    ["Sorties trop tot", count(report.premature_exits)],
    ["Taux de reussite", rate.rate === null ? "--" : percent(rate.rate) + " (" + rate.better + "/" + rate.total + ")"],
    ["Resultat reel", signedMoney(report.actual_result)],
    ["Resultat simule", signedMoney(report.simulated_result)],
    ["Perte reelle", money(report.actual_loss)],
    ["Perte simulee", money(report.simulated_loss)],
    ["Montant economise", signedMoney(report.saved_amount)],
    ["Impact", signedMoney(report.impact)],
    ...rFigures(trades),
  ];
  const mode = report.enabled === true ? "Sorties simulees: journalisees, rien n'est envoye au courtier"
    : report.enabled === false ? "Sorties reelles: envoyees au courtier" : "--";
  return {
    report: {
      mode,
      enabled: report.enabled === true,
      facts,
      message: text(report.message),
      rows: trades.map(tradeRow).reverse(),
    },
  };
}
