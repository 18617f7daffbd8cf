// The backtest panel's logic, without the DOM: the request its form sends (the live simulator's
// market replayed, when offered), the risk line, the progress of a running backtest and the texts
// and series of its result, the days the daily guard stopped trading among them. The trade list
// and the candle chart's markers are in backtest_trades_model.js.
//
// The program runs one backtest at a time in the background, on its own simulator and clock:
//   backtest_start({"symbols": "A,B", "days", "seed" (a number, or its text), "origin"?})
//     -> {"ok", "message"}
//   backtest_status() -> {"state": "idle"|"running"|"done"|"cancelled"|"failed", "progress" (0 to 1),
//                         "simulated_time" (ISO UTC or ""), "message", "has_result"}
//   backtest_cancel() -> {"ok", "message"}
//   backtest_file(name) -> {"ok", "name", "content"} for "trades.csv", "equity.csv", "report.json"
//   backtest_result() -> the last run that finished: {"ok": false, "message"} or {"ok": true,
//     "report" (with "day_stops": [{"day", "time", "reason"}]), "seed_text", "equity": [{"time",
//     "balance", "equity", "drawdown"}], "trades": [{"ticket", "symbol", "side", "volume",
//     "open_time", "open_price", "close_time", "close_price", "profit", "exit_reason",
//     "exit_reason_text"}],
//     "candles": {"SYMBOL": [{"time", "open", "high", "low", "close"}]}}, times in epoch seconds and
//     the close fields null for a trade still open when the backtest ended.

import { money, naturalCompare, percent, signedMoney, utcDateTime } from "./format.js";
import { chartRows } from "./chart_data.js";
import { dayStopLabel } from "./labels.js";
import { isSimulatorState } from "./simulator_model.js";
import { isNumber, isObject } from "./values.js";

export const DAYS = { min: 1, max: 30, default: 1 };
export const DEFAULT_SEED = 1;
export const STATES = ["idle", "running", "done", "cancelled", "failed"];

export const UNREADABLE_STATUS = "Reponse illisible de backtest_status";
export const UNREADABLE_RESULT = "Reponse illisible de backtest_result";
export const INVALID_DAYS = "Nombre de jours invalide: un entier de " + DAYS.min + " a " + DAYS.max;
export const INVALID_SEED = "Graine invalide: un entier positif ou nul";

function text(value) {
  return typeof value === "string" && value ? value : "";
}

// ---- the form --------------------------------------------------------------------------------

// The symbols typed, comma-separated: trimmed, empty names dropped, a name given twice (in any
// case) kept once in its first spelling.
export function symbolList(typed) {
  const seen = new Set();
  const names = [];
  for (const part of String(typed ?? "").split(",")) {
    const name = part.trim().replace(/\s+/g, " ");
    const key = name.toLowerCase();
    if (!name || seen.has(key)) continue;
    seen.add(key);
    names.push(name);
  }
  return names;
}

// A whole number typed in a field, the default when empty; null for anything else (decimals,
// signs, exponents: a seed of "1e3" is a typing slip, not a thousand).
function wholeNumber(typed, fallback) {
  const written = String(typed ?? "").trim();
  if (written === "") return fallback;
  if (!/^\d+$/.test(written)) return null;
  const number = Number(written);
  return Number.isSafeInteger(number) ? number : null;
}

// { request } to send, or { invalid: message, field: "days" | "seed" } before anything is sent.
// Empty symbols leave the choice to the program: the watch list it would build. `replay` (a
// replayOffer) replaces the seed typed by the simulator's, sent as its text with its origin.
export function backtestRequest({ symbols, days, seed, replay = null }) {
  const dayCount = wholeNumber(days, DAYS.default);
  if (dayCount === null || dayCount < DAYS.min || dayCount > DAYS.max) return { invalid: INVALID_DAYS, field: "days" };
  const request = { symbols: symbolList(symbols).join(","), days: dayCount };
  if (replay) return { request: { ...request, seed: replay.seed, origin: replay.origin } };
  const seedNumber = wholeNumber(seed, DEFAULT_SEED);
  if (seedNumber === null) return { invalid: INVALID_SEED, field: "seed" };
  return { request: { ...request, seed: seedNumber } };
}

// ---- replaying the live simulator's market ------------------------------------------------------

// The live simulator's market as a backtest can replay it, from the `simulator_state` reply:
// { seed (its decimal text: all 64 bits), origin (ISO UTC), label }, or null while the connected
// terminal is not the simulator. The market is a function of the seed, the origin and the time, so
// the backtest then shows the very prices the simulator showed.
export function replayOffer(state) {
  if (!isSimulatorState(state)) return null;
  const seed = typeof state.seed === "number" && Number.isSafeInteger(state.seed) ? String(state.seed) : text(state.seed);
  const origin = text(state.origin);
  if (!/^\d+$/.test(seed) || Number.isNaN(Date.parse(origin))) return null;
  return { seed, origin, label: "Rejouer le marche du simulateur connecte (graine " + seed + ", historique depuis "
    + utcDateTime(origin).slice(0, 10) + ")" };
}

// ---- the risk settings the backtest uses ----------------------------------------------------------

const RISK_FACTS = [
  ["max_risk_percent", "Risque par trade", "percent"],
  ["max_auto_positions", "Positions max", "count"],
  ["daily_loss_percent", "Perte journaliere max", "percent"],
  ["max_aggregate_open_risk_percent", "Budget global", "percent"],
  ["max_daily_auto_trades", "Entrees par jour", "count"],
];

// The one line of the settings a backtest runs with, from the `risk_settings` reply. Without a
// session the program has no settings to give, and a backtest takes its defaults.
export function riskLine(reply) {
  if (!isObject(reply)) return "Reglages du risque illisibles";
  if (reply.ok !== true || !isObject(reply.settings)) {
    return "Reglages du risque par defaut (" + (text(reply.message) || "aucun reglage lu") + ")";
  }
  const parts = RISK_FACTS.filter(([key]) => isNumber(reply.settings[key])).map(([key, label, kind]) => {
    const value = reply.settings[key];
    return label + " " + (kind === "percent" ? percent(value) : String(value));
  });
  return parts.length ? parts.join(" \u00b7 ") : "Reglages du risque: aucun reglage connu";
}

// ---- progress ----------------------------------------------------------------------------------

// What the panel does after a status: "poll" again while running, read the "result" once done, or
// "stop" (nothing running: idle, cancelled or failed).
function nextStep(state) {
  if (state === "running") return "poll";
  if (state === "done") return "result";
  return "stop";
}

// { state, next, progress (0 to 1), progressText, message, tone } for a `backtest_status` reply;
// throws for anything else.
export function statusView(reply) {
  if (!isObject(reply) || !STATES.includes(reply.state)) throw new Error(UNREADABLE_STATUS);
  const progress = isNumber(reply.progress) ? Math.min(1, Math.max(0, reply.progress)) : 0;
  const simulated = text(reply.simulated_time);
  const percentText = Math.floor(progress * 100) + "\u00a0%";
  return {
    state: reply.state,
    next: nextStep(reply.state),
    progress,
    progressText: simulated ? percentText + " \u00b7 " + utcDateTime(simulated) : percentText,
    message: text(reply.message),
    // Whether the program holds a finished run: a cancel or a failure leaves the last one shown.
    hasResult: reply.has_result === true,
    tone: reply.state === "failed" || reply.state === "cancelled" ? "bad" : reply.state === "done" ? "good" : "",
  };
}

// ---- the result ----------------------------------------------------------------------------------

function toneOf(value) {
  return !isNumber(value) || value === 0 ? "" : value > 0 ? "good" : "bad";
}

function count(value) {
  return Number.isInteger(value) ? String(value) : "--";
}

function profitFactor(report) {
  if (isNumber(report.profit_factor)) return money(report.profit_factor);
  // The program gives none without a losing trade: the ratio has no denominator.
  return report.wins > 0 && report.losses === 0 ? "aucune perte" : "--";
}

function earlyExitSummary(report) {
  if (!isObject(report)) return "--";
  const mode = report.enabled === true ? "simulees" : report.enabled === false ? "reelles" : "--";
  return mode + " \u00b7 " + count(report.detected_exits) + " detectees \u00b7 reel " + signedMoney(report.actual_result)
    + " \u00b7 simule " + signedMoney(report.simulated_result) + " \u00b7 economise " + signedMoney(report.saved_amount);
}

// The days of the period: whole days between its two midnights, null when unreadable.
function dayCount(report) {
  const span = Date.parse(report.to) - Date.parse(report.from);
  return Number.isFinite(span) && span > 0 ? Math.round(span / 86400000) : null;
}

function stopsOf(report) {
  return (Array.isArray(report.day_stops) ? report.day_stops : [])
    .filter((stop) => isObject(stop) && text(stop.day) && text(stop.reason));
}

// The days the daily guard stopped automatic entries, each with when and why:
// [{ day "05/01/2026", time "14:05 UTC", reason, title }], in time order.
export function dayStopRows(report) {
  return stopsOf(isObject(report) ? report : {}).map((stop) => {
    const label = dayStopLabel(stop.reason);
    const when = utcDateTime(stop.time);
    return { day: utcDateTime(stop.day + "T00:00:00Z").slice(0, 10), time: when.slice(11), reason: label.text, title: label.title };
  });
}

// The summary line of those stops: "2 jours sur 7: objectif de gains du jour atteint (2)", the
// reasons by how many days they stopped, or "aucun" when trading never stopped for the day.
export function dayStopSummary(report) {
  const stops = stopsOf(report);
  if (stops.length === 0) return "aucun";
  const days = new Set(stops.map((stop) => stop.day)).size;
  const reasons = new Map();
  for (const stop of stops) reasons.set(stop.reason, (reasons.get(stop.reason) || 0) + 1);
  const total = dayCount(report);
  const head = days + (days === 1 ? " jour" : " jours") + (total ? " sur " + total : "");
  const parts = [...reasons].sort((left, right) => right[1] - left[1])
    .map(([reason, number]) => dayStopLabel(reason).text + " (" + number + ")");
  return head + ": " + parts.join(", ");
}

// The statistics table: [{ label, text, tone }] in the panel's order.
export function statisticRows(report, seedText = "") {
  const rows = [
    ["Periode", utcDateTime(report.from) + " - " + utcDateTime(report.to)],
    ["Actifs", Array.isArray(report.symbols) && report.symbols.length ? report.symbols.join(", ") : "--"],
    ["Graine", seedText || count(report.seed)],
    ["Balance initiale", money(report.starting_balance)],
    ["Balance finale", money(report.final_balance), toneOf(report.final_balance - report.starting_balance)],
    ["Trades", count(report.trades) + " (" + count(report.wins) + " gagnants, " + count(report.losses) + " perdants)"],
    ["Resultat net", signedMoney(report.net_result), toneOf(report.net_result)],
    ["Taux de reussite", percent(report.win_rate)],
    ["Profit factor", profitFactor(report)],
    ["Drawdown max", money(report.max_drawdown) + " (" + percent(report.max_drawdown_percent) + ")",
      isNumber(report.max_drawdown) && report.max_drawdown > 0 ? "bad" : ""],
    ["ROI", percent(report.roi_percent), toneOf(report.roi_percent)],
    ["Sorties anticipees", earlyExitSummary(report.early_exit)],
    ["Arrets pour la journee", dayStopSummary(report)],
  ];
  const earlyMessage = isObject(report.early_exit) ? text(report.early_exit.message) : "";
  if (earlyMessage) rows.push(["Rapport des sorties", earlyMessage]);
  return rows.map(([label, shown, tone = ""]) => ({ label, text: shown, tone }));
}

// The automatic statuses met, most frequent first: [{ status, count }].
export function statusCountRows(counts) {
  if (!isObject(counts)) return [];
  return Object.entries(counts)
    .filter(([status, number]) => status && Number.isInteger(number))
    .map(([status, number]) => ({ status, count: number }))
    .sort((left, right) => right.count - left.count || naturalCompare(left.status, right.status));
}

// The equity points as chart series { balance, equity, drawdown } of { time, value }: whole,
// strictly increasing seconds (a repeated time keeps the later point); the drawdown hangs below
// zero so that the deeper it is, the lower it draws.
export function equitySeries(points) {
  const series = { balance: [], equity: [], drawdown: [] };
  let last = -Infinity;
  for (const point of Array.isArray(points) ? points : []) {
    if (!isObject(point) || !isNumber(point.time)) continue;
    const time = Math.floor(point.time);
    if (time < last) continue;
    const repeated = time === last;
    last = time;
    const drawdown = isNumber(point.drawdown) ? -Math.abs(point.drawdown) : null;
    for (const [name, value] of [["balance", point.balance], ["equity", point.equity], ["drawdown", drawdown]]) {
      if (!isNumber(value)) continue;
      const list = series[name];
      if (repeated && list.length && list[list.length - 1].time === time) list.pop();
      list.push({ time, value });
    }
  }
  return series;
}

function tradesOf(result) {
  return (Array.isArray(result.trades) ? result.trades : []).filter((trade) => isObject(trade) && text(trade.symbol));
}

// The symbols whose candles the result holds, naturally ordered: [{ symbol, label }] with the
// trade count in the label.
export function symbolChoices(result) {
  const candles = isObject(result.candles) ? result.candles : {};
  const trades = tradesOf(result);
  return Object.keys(candles)
    .filter((symbol) => Array.isArray(candles[symbol]) && candles[symbol].length > 0)
    .sort(naturalCompare)
    .map((symbol) => {
      const traded = trades.filter((trade) => trade.symbol === symbol).length;
      return { symbol, label: symbol + " (" + traded + (traded === 1 ? " trade)" : " trades)") };
    });
}

// { refused: message } for an "ok" false reply, or { result: { statistics, statuses, equity,
// symbols, trades, candles } } with candles as chart rows by symbol; throws for anything else.
export function resultView(reply) {
  if (!isObject(reply)) throw new Error(UNREADABLE_RESULT);
  if (reply.ok === false) return { refused: text(reply.message) || "Aucun resultat de backtest" };
  if (reply.ok !== true || !isObject(reply.report)) throw new Error(UNREADABLE_RESULT);
  const candles = isObject(reply.candles) ? reply.candles : {};
  const symbols = symbolChoices(reply);
  return {
    result: {
      statistics: statisticRows(reply.report, /^\d+$/.test(text(reply.seed_text)) ? reply.seed_text : ""),
      dayStops: dayStopRows(reply.report),
      statuses: statusCountRows(reply.report.status_counts),
      equity: equitySeries(reply.equity),
      symbols,
      trades: tradesOf(reply),
      candles: Object.fromEntries(symbols.map(({ symbol }) => [symbol, chartRows(candles[symbol])])),
    },
  };
}
