import { describe, it } from "node:test";
import assert from "node:assert/strict";

import { dragConfirmation, dragTitle, draggedPrice, lineNear, reviewDrag, roundedPrice } from "../chart_drag_model.js";

// A BUY's stops trigger on the bid (100), a SELL's on the ask (100.5); 0.3 is the stops level.
const QUOTE = { ok: true, bid: 100, ask: 100.5, digits: 2, stops_distance: 0.3 };
const BUY = { ticket: 7, symbol: "Volatility 75 Index", side: "BUY", volume: 0.01, stop_loss: 98, take_profit: 104 };
const SELL = { ticket: 8, symbol: "Volatility 75 Index", side: "SELL", volume: 0.5, stop_loss: 102, take_profit: 96 };

describe("the line under the mouse", () => {
  const lines = [
    { id: "7:stop", kind: "stop", y: 100 },
    { id: "7:entry", kind: "entry", y: 103 },
    { id: "7:target", kind: "target", y: 108 },
    { id: "8:stop", kind: "stop", y: null },
  ];
  const cases = [
    [103, "7:stop"],    // the entry line is nearer but cannot be dragged
    [95, "7:stop"],     // 5 px away still takes it
    [105, "7:target"],  // the nearer of two within reach
    [94, null],
    [114, null],
  ];
  for (const [y, expected] of cases) {
    it(`at ${y} px takes ${expected}`, () => {
      assert.equal(lineNear(y, lines)?.id ?? null, expected);
    });
  }
});

describe("the price a drag stands for", () => {
  const toPrice = (y) => 200 - y * 0.123456;
  it("converts through the chart and rounds to the symbol's digits", () => {
    assert.equal(draggedPrice(100, toPrice, 2), 187.65);
    assert.equal(draggedPrice(100, toPrice, 0), 188);
    assert.equal(draggedPrice(100, toPrice, undefined), 187.6544);
    assert.equal(roundedPrice(1.0999949, 5), 1.09999);
  });

  it("has none where the chart gives no price, or a price of 0 or less", () => {
    assert.equal(draggedPrice(100, () => null, 2), null);
    assert.equal(draggedPrice(2000, toPrice, 2), null);
  });

  it("shows the price in the line's title", () => {
    assert.equal(dragTitle("SL 7", 99.5, 2), "SL 7 \u2192 99.50");
  });
});

describe("the rules of a drag", () => {
  const cases = [
    // what, position, line, level, quote, expected: the arguments sent, or a piece of the refusal
    ["a BUY's stop tightened, sent with its target", BUY, "stop", 99, QUOTE, [7, 99, 104]],
    ["a BUY's stop exactly the stops level under the bid", BUY, "stop", 99.7, QUOTE, [7, 99.7, 104]],
    ["a BUY's stop loosened", BUY, "stop", 97.5, QUOTE, "ne peut etre que resserre, celui d'un achat ne peut que monter"],
    ["a BUY's stop nearer the bid than the stops level", BUY, "stop", 99.8, QUOTE, "sous le prix actuel (100.00) d'au moins 0.30"],
    ["a BUY's stop above the bid", BUY, "stop", 100.2, QUOTE, "Stop refuse"],
    ["a BUY's target moved, sent with its stop", BUY, "target", 103, QUOTE, [7, 98, 103]],
    ["a BUY's target nearer the bid than the stops level", BUY, "target", 100.2, QUOTE, "au-dessus du prix actuel (100.00)"],
    ["a BUY's target on the loss side", BUY, "target", 99, QUOTE, "Objectif refuse"],
    ["a SELL's stop tightened", SELL, "stop", 101, QUOTE, [8, 101, 96]],
    ["a SELL's stop loosened", SELL, "stop", 103, QUOTE, "celui d'une vente ne peut que descendre"],
    ["a SELL's stop nearer the ask than the stops level", SELL, "stop", 100.7, QUOTE, "au-dessus du prix actuel (100.50)"],
    ["a SELL's target moved", SELL, "target", 97, QUOTE, [8, 102, 97]],
    ["a SELL's target on the loss side of the ask", SELL, "target", 100.3, QUOTE, "sous le prix actuel (100.50)"],
    ["a stop without a target sends none", { ...BUY, take_profit: 0 }, "stop", 99, QUOTE, [7, 99, 0]],
    ["without a stops level, just under the bid", BUY, "stop", 99.99, { ...QUOTE, stops_distance: 0 }, [7, 99.99, 104]],
    ["without a stops level, at the bid", BUY, "stop", 100, { ...QUOTE, stops_distance: 0 }, "sous le prix actuel (100.00)"],
    ["a forex stop at the stops level, whatever the binary noise", { ...BUY, stop_loss: 1.098, take_profit: 0 }, "stop", 1.0999,
      { bid: 1.1, ask: 1.10012, digits: 5, stops_distance: 10 * 0.00001 }, [7, 1.0999, 0]],
    ["without a quote, checked against the position's current price", { ...BUY, current: 99.5 }, "stop", 99.6, null, "sous le prix actuel (99.5"],
    ["without a quote, a stop under the current price", { ...BUY, current: 99.5 }, "stop", 99.4, null, [7, 99.4, 104]],
    ["without any price to check against", BUY, "stop", 99, null, "Prix actuel indisponible"],
    ["a position of no known side", { ...BUY, side: "" }, "stop", 99, QUOTE, "Position illisible"],
  ];
  for (const [what, position, kind, level, quote, expected] of cases) {
    it(what, () => {
      const review = reviewDrag(position, kind, level, quote);
      if (Array.isArray(expected)) assert.deepEqual(review.arguments, expected, JSON.stringify(review));
      else assert.ok(review.refused?.includes(expected), JSON.stringify(review));
    });
  }

  it("sends nothing for a line let go where it was", () => {
    assert.deepEqual(reviewDrag(BUY, "stop", 98, QUOTE), { unchanged: true });
    assert.deepEqual(reviewDrag(SELL, "target", 96, QUOTE), { unchanged: true });
  });
});

describe("the confirmation of a drag", () => {
  it("names the position and shows both levels, the one moved and the one kept", () => {
    assert.deepEqual(dragConfirmation(BUY, "stop", 99, 2), {
      title: "Deplacer le stop de la position 7 ?",
      lines: ["BUY 0.01 Volatility 75 Index", "Stop: 98.00 \u2192 99.00", "Objectif: 104.00 (inchange)"],
      accept: "Deplacer le stop",
    });
    assert.deepEqual(dragConfirmation({ ...SELL, take_profit: 0 }, "stop", 101, 2).lines.slice(1), ["Stop: 102.00 \u2192 101.00", "Objectif: aucun"]);
    const target = reviewDrag(SELL, "target", 97, QUOTE).question;
    assert.equal(target.title, "Deplacer l'objectif de la position 8 ?");
    assert.deepEqual(target.lines.slice(1), ["Stop: 102.00 (inchange)", "Objectif: 96.00 \u2192 97.00"]);
    assert.equal(target.accept, "Deplacer l'objectif");
  });
});
