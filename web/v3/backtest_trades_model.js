// The backtest's trades, without the DOM: the rows of the trade list and their order when a column
// header is clicked, and the markers of one symbol's trades on its candle chart, grouped so that
// they stay readable however far the chart is zoomed out.
//
// A trade is one element of `backtest_result`'s "trades" (backtest_model.js describes them).

import { naturalCompare, price, signedMoney, utcDateTime, volume } from "./format.js";
import { barTimeOf } from "./chart_overlays.js";
import { isNumber, isObject } from "./values.js";

export const RESULT_COLORS = { win: "#22d39b", loss: "#ff4d6a", flat: "#7f93b3" };

function text(value) {
  return typeof value === "string" && value ? value : "";
}

function reasonText(trade) {
  return text(trade.exit_reason_text) || text(trade.exit_reason) || "--";
}

// ---- the trade list ------------------------------------------------------------------------------

// The list's columns, in the table's order, each with the value it sorts by: a number, a text
// (natural order), or null for a value the trade does not have (the exit of a trade still open).
export const TRADE_COLUMNS = [
  { key: "ticket", value: (trade) => trade.ticket },
  { key: "symbol", value: (trade) => text(trade.symbol) },
  { key: "side", value: (trade) => text(trade.side) },
  { key: "volume", value: (trade) => trade.volume },
  { key: "open_time", value: (trade) => trade.open_time },
  { key: "open_price", value: (trade) => trade.open_price },
  { key: "close_price", value: (trade) => trade.close_price },
  { key: "profit", value: (trade) => trade.profit },
  { key: "reason", value: reasonText },
];

// The order the list opens in: the program's, by ticket.
export const DEFAULT_SORT = { key: "ticket", descending: false };

// The trades table: [{ ticket, side, profit, reasonCode, trade, cells }] with the cells in the
// order of TRADE_COLUMNS.
export function tradeTableRows(trades) {
  return (Array.isArray(trades) ? trades : []).filter((trade) => isObject(trade) && Number.isInteger(trade.ticket)).map((trade) => ({
    ticket: String(trade.ticket),
    side: text(trade.side),
    profit: isNumber(trade.profit) ? trade.profit : 0,
    reasonCode: text(trade.exit_reason),
    trade,
    cells: [
      String(trade.ticket), text(trade.symbol) || "--", text(trade.side) || "--", volume(trade.volume), utcDateTime(trade.open_time).replace(" UTC", ""),
      price(trade.open_price), price(trade.close_price), signedMoney(trade.profit), reasonText(trade),
    ],
  }));
}

// The sort after a click on column `key`: the same column again reverses it, another starts
// ascending.
export function nextSort(current, key) {
  if (current && current.key === key) return { key, descending: !current.descending };
  return { key, descending: false };
}

function sortValue(column, trade) {
  const value = column.value(trade);
  if (typeof value === "string") return value === "" ? null : value;
  return isNumber(value) ? value : null;
}

// The rows of tradeTableRows in the order `sort` asks; equal values keep their order by ticket,
// and a row without the value goes last whichever the direction.
export function sortTradeRows(rows, sort) {
  const column = TRADE_COLUMNS.find((candidate) => candidate.key === sort?.key) || TRADE_COLUMNS[0];
  const direction = sort?.descending ? -1 : 1;
  const keyed = rows.map((row) => ({ row, value: sortValue(column, row.trade) }));
  keyed.sort((left, right) => {
    if (left.value === null || right.value === null) {
      if (left.value !== right.value) return left.value === null ? 1 : -1;
    } else {
      const order = typeof left.value === "string" ? naturalCompare(left.value, right.value) : left.value - right.value;
      if (order !== 0) return order * direction;
    }
    return left.row.trade.ticket - right.row.trade.ticket;
  });
  return keyed.map((entry) => entry.row);
}

// "ascending", "descending" or "none": the aria-sort of column `key`'s header.
export function ariaSort(sort, key) {
  if (!sort || sort.key !== key) return "none";
  return sort.descending ? "descending" : "ascending";
}

// ---- the markers -----------------------------------------------------------------------------------

// How far apart two groups of markers should stand on screen, in pixels: about the width of a
// marker's text.
export const MARKER_SPACING_PX = 48;

// How many bars one group of markers covers when `visibleBars` bars fill `widthPx` pixels: one
// while the bars are wide enough, more as the chart is zoomed out.
export function barsPerMarkerGroup(visibleBars, widthPx) {
  if (!isNumber(visibleBars) || !isNumber(widthPx) || visibleBars <= 0 || widthPx <= 0) return 1;
  return Math.max(1, Math.ceil((visibleBars * MARKER_SPACING_PX) / widthPx));
}

function resultColor(profit) {
  return !isNumber(profit) || profit === 0 ? RESULT_COLORS.flat : profit > 0 ? RESULT_COLORS.win : RESULT_COLORS.loss;
}

// Each entry and exit of `symbol`'s trades on the bar that holds it: { index (of the bar), kind,
// side, trade }.
function tradeEvents(trades, symbol, rows) {
  const indexOf = new Map(rows.map((row, index) => [row.time, index]));
  const events = [];
  for (const trade of Array.isArray(trades) ? trades : []) {
    if (!isObject(trade) || trade.symbol !== symbol) continue;
    const side = trade.side === "BUY" ? "BUY" : "SELL";
    const entry = isNumber(trade.open_time) ? barTimeOf(trade.open_time, rows) : null;
    if (entry !== null) events.push({ index: indexOf.get(entry), kind: "entry", side, trade });
    const exit = isNumber(trade.close_time) ? barTimeOf(trade.close_time, rows) : null;
    if (exit !== null) events.push({ index: indexOf.get(exit), kind: "exit", side, trade });
  }
  return events;
}

// One marker for the entries, or the exits, of one side within one group of bars. An entry points
// the trade's way, an exit is a circle; alone it reads as before ("BUY 0.5", "+3,00"), several
// read as their count ("3 BUY", "2 sorties +5,00") in the colour of their total.
function groupMarker(group, rows) {
  const { kind, side, events } = group;
  const buy = side === "BUY";
  const time = rows[Math.min(...events.map((event) => event.index))].time;
  const trades = events.map((event) => event.trade);
  if (kind === "entry") {
    const colors = new Set(trades.map((trade) => (isNumber(trade.close_time) ? resultColor(trade.profit) : RESULT_COLORS.flat)));
    const color = colors.size === 1 ? [...colors][0] : RESULT_COLORS.flat;
    const label = trades.length === 1 ? side + " " + volume(trades[0].volume) : trades.length + " " + side;
    return { time, position: buy ? "belowBar" : "aboveBar", shape: buy ? "arrowUp" : "arrowDown", color, text: label };
  }
  const total = trades.reduce((sum, trade) => sum + (isNumber(trade.profit) ? trade.profit : 0), 0);
  const label = trades.length === 1 ? signedMoney(trades[0].profit) : trades.length + " sorties " + signedMoney(total);
  return { time, position: buy ? "aboveBar" : "belowBar", shape: "circle", color: resultColor(total), text: label };
}

// The markers of `symbol`'s trades on its candle rows, in time order, with the entries and the
// exits of each side grouped over `barsPerGroup` bars (barsPerMarkerGroup). Each marker carries
// `count`, the entries or exits it stands for.
export function tradeMarkers(trades, symbol, rows, barsPerGroup = 1) {
  const span = Math.max(1, Math.floor(barsPerGroup));
  const groups = new Map();
  for (const event of tradeEvents(trades, symbol, rows)) {
    const key = Math.floor(event.index / span) + ":" + event.kind + ":" + event.side;
    if (!groups.has(key)) groups.set(key, { kind: event.kind, side: event.side, events: [] });
    groups.get(key).events.push(event);
  }
  return [...groups.values()]
    .map((group) => ({ ...groupMarker(group, rows), count: group.events.length }))
    .sort((left, right) => left.time - right.time);
}
