// The backtest's trade list, sorted by a click on a column, and its trades' markers on the candle
// chart, grouped so that they stay readable.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  DEFAULT_SORT, RESULT_COLORS, TRADE_COLUMNS, ariaSort, barsPerMarkerGroup, nextSort, sortTradeRows, tradeMarkers, tradeTableRows,
} from "../backtest_trades_model.js";

describe("tradeTableRows", () => {
  it("lists each trade with its opening in UTC, its result and the program's reason", () => {
    const trades = [
      { ticket: 7, symbol: "EURUSD", side: "SELL", volume: 0.2, open_time: 1767607200, open_price: 1.2, close_time: 1767610800,
        close_price: 1.19, profit: 20, exit_reason: "TAKE_PROFIT", exit_reason_text: "Objectif atteint" },
      { ticket: 8, symbol: "EURUSD", side: "BUY", volume: 0.1, open_time: 1767614400, open_price: 1.2, close_time: null,
        close_price: null, profit: -1, exit_reason: "OPEN_AT_END" },
      { ticket: "9", symbol: "EURUSD" },
    ];
    const rows = tradeTableRows(trades);
    assert.deepEqual(rows.map((row) => row.ticket), ["7", "8"]);
    assert.deepEqual(rows[0].cells, ["7", "EURUSD", "SELL", "0.2", "05/01/2026 10:00", "1.20000", "1.19000", "+20,00", "Objectif atteint"]);
    assert.equal(rows[0].reasonCode, "TAKE_PROFIT");
    assert.deepEqual([rows[1].cells[6], rows[1].cells[8], rows[1].profit], ["--", "OPEN_AT_END", -1]);
    assert.equal(rows[0].cells.length, TRADE_COLUMNS.length);
  });
});

describe("sorting the trade list", () => {
  const trade = (ticket, fields) => ({ ticket, symbol: "EURUSD", side: "BUY", volume: 0.1, open_time: 100 + ticket,
    open_price: 1.1, close_time: 500, close_price: 1.2, profit: 0, exit_reason: "TP", ...fields });
  const rows = tradeTableRows([
    trade(1, { symbol: "Volatility 100 Index", profit: 5, close_price: null, close_time: null }),
    trade(2, { symbol: "Volatility 25 Index", profit: -12.5, volume: 1 }),
    trade(3, { symbol: "EURUSD", profit: 5, side: "SELL", close_price: 1.05 }),
    trade(4, { symbol: "Volatility 75 Index", profit: 30, exit_reason_text: "Stop loss" }),
  ]);
  const order = (sort) => sortTradeRows(rows, sort).map((row) => row.ticket).join(",");

  it("orders by each column, ties by ticket, and reverses on a second click", () => {
    const cases = [
      [{ key: "profit", descending: false }, "2,1,3,4"],
      [{ key: "profit", descending: true }, "4,1,3,2"],  // equal results keep their ticket order
      [{ key: "symbol", descending: false }, "3,2,4,1"],  // naturally: 25 before 75 before 100
      [{ key: "volume", descending: true }, "2,1,3,4"],
      [{ key: "side", descending: false }, "1,2,4,3"],
      [{ key: "reason", descending: false }, "4,1,2,3"],
      [{ key: "open_time", descending: true }, "4,3,2,1"],
      [DEFAULT_SORT, "1,2,3,4"],
    ];
    for (const [sort, expected] of cases) assert.equal(order(sort), expected, JSON.stringify(sort));
  });

  it("keeps a trade without the value last in both directions", () => {
    assert.equal(order({ key: "close_price", descending: false }), "3,2,4,1");
    assert.equal(order({ key: "close_price", descending: true }), "2,4,3,1");
  });

  it("reverses the column clicked again, starts another ascending, and says so to assistive tools", () => {
    const first = nextSort(DEFAULT_SORT, "profit");
    assert.deepEqual(first, { key: "profit", descending: false });
    const second = nextSort(first, "profit");
    assert.deepEqual(second, { key: "profit", descending: true });
    assert.deepEqual(nextSort(second, "symbol"), { key: "symbol", descending: false });
    assert.deepEqual([ariaSort(second, "profit"), ariaSort(first, "profit"), ariaSort(second, "ticket")],
      ["descending", "ascending", "none"]);
  });
});

describe("tradeMarkers", () => {
  const rows = [{ time: 1000 }, { time: 1300 }, { time: 1600 }, { time: 1900 }];
  const v75 = (fields) => ({ symbol: "V75", side: "BUY", volume: 1, ...fields });

  it("marks each entry the trade's way and each exit in the colour of its result, one bar apart", () => {
    const trades = [
      v75({ side: "SELL", volume: 0.001, open_time: 1350, close_time: 1650, profit: -4 }),
      v75({ volume: 0.5, open_time: 1010, close_time: 1290, profit: 3 }),
      v75({ open_time: 1910, close_time: null, profit: null }),
      v75({ open_time: 900, close_time: 1000 - 1, profit: 0 }),  // before the first bar: not shown
      { symbol: "B500", side: "BUY", volume: 1, open_time: 1010, close_time: 1290, profit: 3 },
    ];
    assert.deepEqual(tradeMarkers(trades, "V75", rows).map((marker) => [marker.time, marker.shape, marker.color, marker.text]), [
      [1000, "arrowUp", RESULT_COLORS.win, "BUY 0.5"],
      [1000, "circle", RESULT_COLORS.win, "+3,00"],
      [1300, "arrowDown", RESULT_COLORS.loss, "SELL 0.001"],
      [1600, "circle", RESULT_COLORS.loss, "-4,00"],
      [1900, "arrowUp", RESULT_COLORS.flat, "BUY 1"],
    ]);
  });

  it("groups the entries and the exits of a side on one bar, or on several when zoomed out, into one counted marker", () => {
    const trades = [
      v75({ open_time: 1010, close_time: 1320, profit: 3 }),
      v75({ open_time: 1100, close_time: 1350, profit: -1 }),
      v75({ side: "SELL", open_time: 1200, close_time: 1700, profit: 2 }),
      v75({ open_time: 1610, close_time: 1950, profit: -5 }),
    ];
    const shown = (span) => tradeMarkers(trades, "V75", rows, span).map((marker) => [marker.time, marker.position, marker.text, marker.color, marker.count]);
    assert.deepEqual(shown(1), [
      [1000, "belowBar", "2 BUY", RESULT_COLORS.flat, 2],  // one won, one lost: no single colour
      [1000, "aboveBar", "SELL 1", RESULT_COLORS.win, 1],
      [1300, "aboveBar", "2 sorties +2,00", RESULT_COLORS.win, 2],
      [1600, "belowBar", "+2,00", RESULT_COLORS.win, 1],
      [1600, "belowBar", "BUY 1", RESULT_COLORS.loss, 1],
      [1900, "aboveBar", "-5,00", RESULT_COLORS.loss, 1],
    ]);
    // Four bars a group: one marker for each kind and side, at the first bar holding one of its events.
    const whole = tradeMarkers(trades, "V75", rows, 4);
    assert.equal(whole.length, 4);
    assert.equal(whole.reduce((sum, marker) => sum + marker.count, 0), 8, "every entry and exit is counted once");
    assert.deepEqual(whole.find((marker) => marker.shape === "circle" && marker.position === "aboveBar").text, "3 sorties -3,00");
  });

  it("widens the groups as more bars share the chart's width", () => {
    const cases = [[100, 4800, 1], [100, 2400, 2], [8640, 900, 461], [0, 900, 1], [50, 0, 1], [NaN, 900, 1]];
    for (const [bars, width, expected] of cases) assert.equal(barsPerMarkerGroup(bars, width), expected, bars + " in " + width);
  });
});
