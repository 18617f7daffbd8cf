// What the chart draws over the candles: the positions' levels and the day's trades.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  LINE_REACH, barTimeOf, joinedRows, legendText, planLines, positionLines, rangeWithLines, tradeMarkers,
} from "../chart_overlays.js";

const ROWS = [{ time: 1000 }, { time: 1300 }, { time: 1600 }];

describe("positionLines", () => {
  it("draws the entry, the stop and the target of the shown symbol's positions, none for a level of 0", () => {
    const positions = [
      { ticket: 7, symbol: "EURUSD", entry: 1.1, stop_loss: 1.09, take_profit: 1.12 },
      { ticket: 8, symbol: "EURUSD", stop_loss: 1.11, take_profit: 0 },
      { ticket: 9, symbol: "XAUUSD", stop_loss: 2300, take_profit: 2400 },
    ];
    assert.deepEqual(positionLines(positions, "EURUSD"), [
      { id: "7:entry", kind: "entry", ticket: 7, price: 1.1, title: "Entree 7" },
      { id: "7:stop", kind: "stop", ticket: 7, price: 1.09, title: "SL 7" },
      { id: "7:target", kind: "target", ticket: 7, price: 1.12, title: "TP 7" },
      { id: "8:stop", kind: "stop", ticket: 8, price: 1.11, title: "SL 8" },
    ]);
    assert.deepEqual(positionLines(positions, ""), []);
    assert.deepEqual(positionLines(null, "EURUSD"), []);
  });
});

describe("rangeWithLines", () => {
  // Candles from 100 to 110: a line may stretch the scale LINE_REACH x 10 = 15 past them, to 85 and 125.
  const CANDLES = { minValue: 100, maxValue: 110 };
  const cases = [
    ["no lines: the candles' own range", [], CANDLES],
    ["no list of lines", undefined, CANDLES],
    ["lines among the candles change nothing", [101, 105, 110], CANDLES],
    ["a target above the candles", [104, 118], { minValue: 100, maxValue: 118 }],
    ["a stop below the candles", [92, 104], { minValue: 92, maxValue: 110 }],
    ["lines at the reach on both sides", [85, 125], { minValue: 85, maxValue: 125 }],
    ["a stop 50 % away stays out, not to flatten the candles", [50], CANDLES],
    ["a far stop stays out while a near target comes in", [50, 118], { minValue: 100, maxValue: 118 }],
    ["just past the reach stays out", [84.9, 125.1], CANDLES],
    ["what is not a price is no line", [0, -120, NaN, null, "120"], CANDLES],
  ];
  for (const [name, levels, expected] of cases) {
    it(name, () => {
      const range = rangeWithLines(CANDLES, levels);
      assert.deepEqual(range, expected);
      // Whatever the lines, the candles keep at least a quarter of the height.
      assert.ok((CANDLES.maxValue - CANDLES.minValue) / (range.maxValue - range.minValue) >= 1 / (1 + 2 * LINE_REACH));
    });
  }

  it("reaches a little way past flat candles, and leaves the chart's rule alone without candles", () => {
    const flat = { minValue: 1000, maxValue: 1000 };  // 0.1 % of the price stands for their range
    assert.deepEqual(rangeWithLines(flat, [1001.5, 998.5]), { minValue: 998.5, maxValue: 1001.5 });
    assert.deepEqual(rangeWithLines(flat, [1002, 998]), flat);
    assert.equal(rangeWithLines(null, [1000]), null);
  });
});

describe("tradeMarkers", () => {
  it("puts each time on the bar holding it, nothing before the first bar", () => {
    assert.deepEqual([999, 1000, 1299, 1300, 5000].map((time) => barTimeOf(time, ROWS)), [null, 1000, 1000, 1300, 1600]);
    assert.equal(barTimeOf(1000, []), null);
  });

  it("marks entries and exits of the shown symbol in time order, at their prices", () => {
    const history = {
      trades: [{ symbol: "EURUSD", side: "SELL", volume: 0.1, entry_price: 1.1, entry_time: 1350, exit_price: 1.09, exit_time: 1650, result: 9.5 }],
      open: [
        { symbol: "EURUSD", side: "BUY", volume: 0.2, entry_price: 1.08, entry_time: 1010, exit_price: null, exit_time: null, result: -0.4 },
        { symbol: "XAUUSD", side: "BUY", volume: 1, entry_price: 2300, entry_time: 1010, exit_time: null, result: 0 },
      ],
    };
    assert.deepEqual(tradeMarkers(history, "EURUSD", ROWS), [
      { time: 1000, position: "atPriceBottom", price: 1.08, shape: "arrowUp", color: "#22d39b", text: "BUY 0.2" },
      { time: 1300, position: "atPriceTop", price: 1.1, shape: "arrowDown", color: "#ff4d6a", text: "SELL 0.1" },
      { time: 1600, position: "atPriceBottom", price: 1.09, shape: "circle", color: "#f5b942", text: "Sortie +9,50" },
    ]);
  });

  it("puts a marker without a price above or below its bar, and drops trades before the chart", () => {
    const history = { trades: [{ symbol: "EURUSD", side: "BUY", volume: 0.1, entry_price: null, entry_time: 500, exit_price: null, exit_time: 1400, result: -2 }] };
    assert.deepEqual(tradeMarkers(history, "EURUSD", ROWS), [
      { time: 1300, position: "aboveBar", shape: "circle", color: "#f5b942", text: "Sortie -2,00" },
    ]);
    assert.deepEqual(tradeMarkers(null, "EURUSD", ROWS), []);
  });
});

describe("planLines, legendText and joinedRows", () => {
  it("lines the shown symbol's plan: entry, invalidation and targets, only with a direction", () => {
    const analysis = { symbol: "EURUSD", direction: "SELL", entry: 1.1, stop_loss: 1.11, take_profits: [1.09, 0, 1.08] };
    assert.deepEqual(planLines(analysis, "EURUSD"), [
      { id: "plan:entry", kind: "plan", price: 1.1, title: "Plan SELL" },
      { id: "plan:invalidation", kind: "plan", price: 1.11, title: "Invalidation" },
      { id: "plan:tp1", kind: "plan", price: 1.09, title: "Objectif 1" },
      { id: "plan:tp2", kind: "plan", price: 1.08, title: "Objectif 2" },
    ]);
    assert.deepEqual(planLines(analysis, "XAUUSD"), []);
    assert.deepEqual(planLines({ ...analysis, direction: "ATTENDRE" }, "EURUSD"), []);
    assert.deepEqual(planLines(null, "EURUSD"), []);
  });

  it("names the symbol, the timeframe and the bar's prices, each held to its letter", () => {
    const format = (value) => value.toFixed(2);
    assert.equal(legendText("EURUSD", "M5", { open: 1, high: 2, low: 0.5, close: 1.5 }, format),
      "EURUSD \u00b7 M5 \u00b7 O\u00a01.00 H\u00a02.00 B\u00a00.50 C\u00a01.50");
    assert.equal(legendText("EURUSD", "M5", null, format), "EURUSD \u00b7 M5");
    assert.equal(legendText("", "", { open: NaN }, format), "-- \u00b7 --");
  });

  it("joins the older bars before the newest ones, without a bar twice", () => {
    const bar = (time) => ({ time, open: 1, high: 1, low: 1, close: time });
    assert.deepEqual(joinedRows([bar(1), bar(2), bar(3)], [bar(3), bar(4)]).map((row) => row.close), [1, 2, 3, 4]);
    assert.deepEqual(joinedRows([], [bar(3)]).map((row) => row.close), [3]);
    assert.deepEqual(joinedRows([bar(1)], []).map((row) => row.close), [1]);
  });
});
