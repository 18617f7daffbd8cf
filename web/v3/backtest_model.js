// The backtest panel's logic, without the DOM: the request its form sends, the risk line, the
// progress of a running backtest and the texts, series and markers of its result.
//
// The program runs one backtest at a time in the background, on its own simulator and clock:
//   backtest_start({"symbols": "A,B", "days", "seed"}) -> {"ok", "message"}
//   backtest_status() -> {"state": "idle"|"running"|"done"|"cancelled"|"failed", "progress" (0 to 1),
//                         "simulated_time" (ISO UTC or ""), "message"}
//   backtest_cancel() -> {"ok", "message"}
//   backtest_result() -> {"ok": false, "message"} or {"ok": true, "report", "equity": [{"time",
//     "balance", "equity", "drawdown"}], "trades": [{"ticket", "symbol", "side", "volume",
//     "open_time", "open_price", "close_time", "close_price", "profit", "exit_reason",
//     "exit_reason_text"}],
//     "candles": {"SYMBOL": [{"time", "open", "high", "low", "close"}]}}, times in epoch seconds and
//     the close fields null for a trade still open when the backtest ended.

import { money, naturalCompare, percent, price, signedMoney, utcDateTime, volume } from "./format.js";
import { chartRows } from "./chart_data.js";
import { barTimeOf } from "./chart_overlays.js";

export const DAYS = { min: 1, max: 30, default: 1 };
export const DEFAULT_SEED = 1;
export const STATES = ["idle", "running", "done", "cancelled", "failed"];

export const UNREADABLE_STATUS = "Reponse illisible de backtest_status";
export const UNREADABLE_RESULT = "Reponse illisible de backtest_result";
export const INVALID_DAYS = "Nombre de jours invalide: un entier de " + DAYS.min + " a " + DAYS.max;
export const INVALID_SEED = "Graine invalide: un entier positif ou nul";

export const RESULT_COLORS = { win: "#22d39b", loss: "#ff4d6a", flat: "#7f93b3" };

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function text(value) {
  return typeof value === "string" && value ? value : "";
}

function isObject(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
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
// Empty symbols leave the choice to the program: the watch list it would build.
export function backtestRequest({ symbols, days, seed }) {
  const dayCount = wholeNumber(days, DAYS.default);
  if (dayCount === null || dayCount < DAYS.min || dayCount > DAYS.max) return { invalid: INVALID_DAYS, field: "days" };
  const seedNumber = wholeNumber(seed, DEFAULT_SEED);
  if (seedNumber === null) return { invalid: INVALID_SEED, field: "seed" };
  return { request: { symbols: symbolList(symbols).join(","), days: dayCount, seed: seedNumber } };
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

// The statistics table: [{ label, text, tone }] in the panel's order.
export function statisticRows(report) {
  const rows = [
    ["Periode", utcDateTime(report.from) + " - " + utcDateTime(report.to)],
    ["Actifs", Array.isArray(report.symbols) && report.symbols.length ? report.symbols.join(", ") : "--"],
    ["Graine", count(report.seed)],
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

function resultColor(profit) {
  return !isNumber(profit) || profit === 0 ? RESULT_COLORS.flat : profit > 0 ? RESULT_COLORS.win : RESULT_COLORS.loss;
}

// The markers of `symbol`'s trades on its candle rows, in time order: an arrow the trade's way at
// its entry, a circle at its exit, both in the colour of its result (grey while still open).
export function tradeMarkers(trades, symbol, rows) {
  const markers = [];
  for (const trade of Array.isArray(trades) ? trades : []) {
    if (!isObject(trade) || trade.symbol !== symbol) continue;
    const buy = trade.side === "BUY";
    const closed = isNumber(trade.close_time);
    const color = closed ? resultColor(trade.profit) : RESULT_COLORS.flat;
    const entry = isNumber(trade.open_time) ? barTimeOf(trade.open_time, rows) : null;
    if (entry !== null) {
      markers.push({ time: entry, position: buy ? "belowBar" : "aboveBar", shape: buy ? "arrowUp" : "arrowDown", color,
        text: String(trade.side) + " " + volume(trade.volume) });
    }
    const exit = closed ? barTimeOf(trade.close_time, rows) : null;
    if (exit !== null) {
      markers.push({ time: exit, position: buy ? "aboveBar" : "belowBar", shape: "circle", color, text: signedMoney(trade.profit) });
    }
  }
  return markers.sort((left, right) => left.time - right.time);
}

// The trades table, in the result's order: [{ ticket, side, profit, cells }] with the cells in the
// order of the table's columns (ticket, symbol, side, volume, opening, entry, exit, result, reason).
export function tradeTableRows(trades) {
  return (Array.isArray(trades) ? trades : []).filter((trade) => isObject(trade) && Number.isInteger(trade.ticket)).map((trade) => ({
    ticket: String(trade.ticket),
    side: text(trade.side),
    profit: isNumber(trade.profit) ? trade.profit : 0,
    cells: [
      String(trade.ticket), text(trade.symbol) || "--", text(trade.side) || "--", volume(trade.volume), utcDateTime(trade.open_time).replace(" UTC", ""),
      price(trade.open_price), price(trade.close_price), signedMoney(trade.profit),
      text(trade.exit_reason_text) || text(trade.exit_reason) || "--",
    ],
  }));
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
      statistics: statisticRows(reply.report),
      statuses: statusCountRows(reply.report.status_counts),
      equity: equitySeries(reply.equity),
      symbols,
      trades: tradesOf(reply),
      candles: Object.fromEntries(symbols.map(({ symbol }) => [symbol, chartRows(candles[symbol])])),
    },
  };
}
