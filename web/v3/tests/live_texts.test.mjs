// The account panel's and the positions table's texts.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { linkStateView, metricText, performanceText, positionCells } from "../live_texts.js";

const NARROW_SPACE = "\u202f";

describe("metricText", () => {
  const cases = [
    ["balance", 10000, "USD", "10" + NARROW_SPACE + "000,00 USD"],
    ["margin_free", 9500.5, "", "9" + NARROW_SPACE + "500,50"],
    ["margin_level", 250, "USD", "250,00\u00a0%"],
    ["equity", undefined, "USD", null],
    ["equity", "10000", "USD", null],
    ["equity", Infinity, "USD", null],
  ];
  for (const [key, value, currency, expected] of cases) {
    it(key + " " + String(value), () => assert.equal(metricText(key, value, currency), expected));
  }
});

describe("performanceText", () => {
  it("writes the four figures, dashes for absent ones", () => {
    assert.equal(performanceText({ net_profit: 12.5, win_rate: 60, drawdown: 1.25, trades: 4 }),
      "Performance 30 jours: resultat +12,50 \u00b7 reussite 60,00\u00a0% \u00b7 drawdown 1,25\u00a0% \u00b7 4 trades");
    assert.equal(performanceText({}),
      "Performance 30 jours: resultat -- \u00b7 reussite -- \u00b7 drawdown -- \u00b7 -- trades");
    assert.equal(performanceText(null), null);
  });
});

describe("positionCells", () => {
  it("writes a position's cells in column order", () => {
    const position = {
      ticket: 42, symbol: "EURUSD", side: "BUY", volume: 0.1, entry: 1.1, current: 1.10234,
      stop_loss: 1.09, take_profit: 0, profit: -3.2,
    };
    assert.deepEqual(positionCells(position),
      ["42", "EURUSD", "BUY", "0.1", "1.10000", "1.10234", "1.09000", "--", "-3,20"]);
  });

  it("writes prices with the symbol's own decimals when the program gives them", () => {
    const position = {
      ticket: 7, symbol: "Volatility 75 Index", side: "SELL", volume: 0.001, entry: 318044.708,
      current: 318050.1234, stop_loss: 318900.5, take_profit: 0, profit: 1.5, digits: 4,
    };
    assert.deepEqual(positionCells(position).slice(4, 8), ["318044.7080", "318050.1234", "318900.5000", "--"]);
    assert.deepEqual(positionCells({ ...position, digits: null }).slice(4, 6), ["318044.71", "318050.12"]);
  });
});

describe("linkStateView", () => {
  it("shows an outage and a return on another account, and hides an attached link", () => {
    const cases = [
      [null, { hidden: true, text: "", tone: "" }],
      [{ condition: "attached", attempts: 2, last_error: "", message: null }, { hidden: true, text: "", tone: "" }],
      [{ condition: "reconnecting", attempts: 2, last_error: "x", message: "Lien MT5 perdu - reconnexion... (2 tentatives: x)" },
        { hidden: false, text: "Lien MT5 perdu - reconnexion... (2 tentatives: x)", tone: "warn" }],
      [{ condition: "other_account", attempts: 1, last_error: "y", message: "Lien MT5 detache: y" },
        { hidden: false, text: "Lien MT5 detache: y", tone: "failed" }],
    ];
    for (const [link, expected] of cases) assert.deepEqual(linkStateView(link), expected);
  });
});

