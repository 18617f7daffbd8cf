// What the chart draws over the candles, without the DOM: each open position's entry, stop and
// target as price lines, the analysed plan's levels, the day's entries and exits as markers, the
// price range that keeps those lines in view, the legend of the hovered bar, and the older bars
// joined to the newest, for the symbol the chart shows.
//
// Positions come from `live_metrics`/`snapshot` (a stop or target of 0 is none); the day's trades
// from `trade_history` ("trades": closed positions, "open": positions still held, each with its
// entry and exit prices and times in seconds since the epoch, null when unknown).

import { signedMoney, volume } from "./format.js";

export const LINE_COLORS = { stop: "#ff4d6a", target: "#22d39b", entry: "#38bdf8", plan: "#a78bfa" };
const ENTRY_COLORS = { BUY: "#22d39b", SELL: "#ff4d6a" };
const EXIT_COLOR = "#f5b942";

function isPrice(value) {
  return typeof value === "number" && Number.isFinite(value) && value > 0;
}

function isTime(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// One line per entry, stop and target of the shown symbol's positions:
// [{ id: "123:stop", kind: "entry" | "stop" | "target", ticket: 123, price, title: "SL 123" }].
export function positionLines(positions, symbol) {
  if (!Array.isArray(positions) || !symbol) return [];
  const lines = [];
  for (const position of positions) {
    if (!position || position.symbol !== symbol) continue;
    if (isPrice(position.entry)) {
      lines.push({ id: position.ticket + ":entry", kind: "entry", ticket: position.ticket, price: position.entry, title: "Entree " + position.ticket });
    }
    if (isPrice(position.stop_loss)) {
      lines.push({ id: position.ticket + ":stop", kind: "stop", ticket: position.ticket, price: position.stop_loss, title: "SL " + position.ticket });
    }
    if (isPrice(position.take_profit)) {
      lines.push({ id: position.ticket + ":target", kind: "target", ticket: position.ticket, price: position.take_profit, title: "TP " + position.ticket });
    }
  }
  return lines;
}

// The open time of the bar holding `time`: the last bar opened at or before it. Null before the
// first bar, which the chart does not show.
export function barTimeOf(time, rows) {
  if (!rows.length || time < rows[0].time) return null;
  let low = 0;
  let high = rows.length - 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (rows[middle].time <= time) low = middle;
    else high = middle - 1;
  }
  return rows[low].time;
}

// A marker at its price when the price is known, else above or below its bar.
function marker(time, price, shape, color, text, abovePrice) {
  return isPrice(price)
    ? { time, position: abovePrice ? "atPriceTop" : "atPriceBottom", price, shape, color, text }
    : { time, position: abovePrice ? "aboveBar" : "belowBar", shape, color, text };
}

// Markers of the shown symbol's entries and exits of the day, on the bars the chart holds, in time
// order (the chart requires it). An entry points the trade's way; an exit is a circle with its result.
export function tradeMarkers(history, symbol, rows) {
  if (!history || typeof history !== "object" || !symbol || !Array.isArray(rows)) return [];
  const trades = [history.trades, history.open].filter(Array.isArray).flat();
  const markers = [];
  for (const trade of trades) {
    if (!trade || trade.symbol !== symbol) continue;
    const buy = trade.side === "BUY";
    if (isTime(trade.entry_time)) {
      const time = barTimeOf(trade.entry_time, rows);
      if (time !== null) {
        markers.push(marker(time, trade.entry_price, buy ? "arrowUp" : "arrowDown", ENTRY_COLORS[buy ? "BUY" : "SELL"],
          String(trade.side) + " " + volume(trade.volume), !buy));
      }
    }
    if (isTime(trade.exit_time)) {
      const time = barTimeOf(trade.exit_time, rows);
      if (time !== null) markers.push(marker(time, trade.exit_price, "circle", EXIT_COLOR, "Sortie " + signedMoney(trade.result), buy));
    }
  }
  return markers.sort((left, right) => left.time - right.time);
}

// The analysed plan of the shown symbol as price lines: its entry, its stop (the plan's
// invalidation) and its targets; none for a plan of another symbol or without a direction.
// `analysis`: the `analyze` reply ({ symbol, direction, entry, stop_loss, take_profits }).
export function planLines(analysis, symbol) {
  if (!analysis || typeof analysis !== "object" || !symbol || analysis.symbol !== symbol) return [];
  if (analysis.direction !== "BUY" && analysis.direction !== "SELL") return [];
  const lines = [];
  if (isPrice(analysis.entry)) lines.push({ id: "plan:entry", kind: "plan", price: analysis.entry, title: "Plan " + analysis.direction });
  if (isPrice(analysis.stop_loss)) lines.push({ id: "plan:invalidation", kind: "plan", price: analysis.stop_loss, title: "Invalidation" });
  (Array.isArray(analysis.take_profits) ? analysis.take_profits : []).filter(isPrice).forEach((level, index) => {
    lines.push({ id: "plan:tp" + (index + 1), kind: "plan", price: level, title: "Objectif " + (index + 1) });
  });
  return lines;
}

// How far past the candles a line may stretch the price scale, in heights of the visible candles'
// own range, on either side: at worst the candles keep a quarter of the chart's height (a line this
// far above and another this far below), so they never flatten into a line. A line farther off (a
// stop 50 % away on a quiet chart) stays out of view; zooming the price axis out by hand reaches it.
export const LINE_REACH = 1.5;
// A flat stretch of candles, whose own range is next to nothing, still reaches this share of its price.
const FLAT_RANGE = 0.001;

// The price range the chart scales to: the visible candles' `range` ({ minValue, maxValue }, null
// without any visible candle) widened to the `levels` (prices of the lines drawn) within LINE_REACH.
export function rangeWithLines(range, levels) {
  if (!range || !Number.isFinite(range.minValue) || !Number.isFinite(range.maxValue)) return range;
  const size = Math.max(range.maxValue - range.minValue, FLAT_RANGE * Math.abs(range.maxValue + range.minValue) / 2);
  const [lowest, highest] = [range.minValue - LINE_REACH * size, range.maxValue + LINE_REACH * size];
  let { minValue, maxValue } = range;
  for (const level of Array.isArray(levels) ? levels : []) {
    if (!isPrice(level) || level < lowest || level > highest) continue;
    minValue = Math.min(minValue, level);
    maxValue = Math.max(maxValue, level);
  }
  return { minValue, maxValue };
}

// The legend above the chart: the symbol, the timeframe and the bar's open, high, low and close
// (the hovered bar, else the last one); "Volatility 75 Index · M5" without a bar. Each price is
// tied to its letter by a no-break space, so that a narrow chart wraps the legend between prices.
export function legendText(symbol, timeframe, bar, formatPrice) {
  const head = (symbol || "--") + " \u00b7 " + (timeframe || "--");
  if (!bar || ![bar.open, bar.high, bar.low, bar.close].every((value) => typeof value === "number" && Number.isFinite(value))) return head;
  const prices = [["O", bar.open], ["H", bar.high], ["B", bar.low], ["C", bar.close]];
  return head + " \u00b7 " + prices.map(([letter, value]) => letter + "\u00a0" + formatPrice(value)).join(" ");
}

// The older bars loaded by scrolling left joined to the newest ones a refresh brought: the older
// ones that open before the first newest bar, then the newest. Both oldest first.
export function joinedRows(older, newest) {
  if (!Array.isArray(older) || older.length === 0) return Array.isArray(newest) ? newest : [];
  if (!Array.isArray(newest) || newest.length === 0) return older;
  const first = newest[0].time;
  return older.filter((row) => row.time < first).concat(newest);
}
