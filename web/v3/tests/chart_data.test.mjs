// The rows and options the chart receives.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { chartRows, priceFormatFor, chartOptions } from "../chart_data.js";

const bar = (time, close = 1.1) => ({ time, open: 1.0, high: 1.2, low: 0.9, close });

describe("chartRows", () => {
  const cases = [
    ["keeps bars in order", [bar(60), bar(120)], [bar(60), bar(120)]],
    ["floors times to whole seconds", [bar(60.9)], [bar(60)]],
    ["reads numbers sent as texts", [{ time: "60", open: "1", high: "2", low: "0.5", close: "1.5" }],
      [{ time: 60, open: 1, high: 2, low: 0.5, close: 1.5 }]],
    ["keeps the later of two bars of the same second", [bar(60, 1.1), bar(60, 1.3)], [bar(60, 1.3)]],
    ["drops a bar that goes back in time", [bar(60), bar(180), bar(120), bar(240)], [bar(60), bar(180), bar(240)]],
    ["drops incoherent bars", [bar(60), { ...bar(120), close: null }, { ...bar(180), high: "x" }, null, 7, bar(240)],
      [bar(60), bar(240)]],
    ["never reads an absent value as 0", [{ ...bar(60), close: "" }, { ...bar(120), low: true }, { ...bar(180), open: [] }], []],
    ["an absent list is no bars", undefined, []],
    ["an object is no bars", { time: 60 }, []],
  ];
  for (const [name, candles, expected] of cases) {
    it(name, () => assert.deepEqual(chartRows(candles), expected));
  }
});

describe("priceFormatFor", () => {
  it("writes the symbol's own digits when the program gave them, whatever the price's size", () => {
    assert.deepEqual(priceFormatFor([bar(60, 131868.7331)], 4), { type: "price", precision: 4, minMove: 0.0001 });
    assert.deepEqual(priceFormatFor([bar(60, 1.2)], 0), { type: "price", precision: 0, minMove: 1 });
    assert.deepEqual(priceFormatFor([], 3), { type: "price", precision: 3, minMove: 0.001 });
  });

  it("without the symbol's digits, takes the price texts' decimals from the last close", () => {
    assert.deepEqual(priceFormatFor([bar(60, 131868.7331)], null), { type: "price", precision: 2, minMove: 0.01 });
    assert.deepEqual(priceFormatFor([bar(60, 1.2)], 2.5), { type: "price", precision: 5, minMove: 0.00001 });
    assert.deepEqual(priceFormatFor([bar(60, 20000), bar(120, 1.2)]), { type: "price", precision: 5, minMove: 0.00001 });
    assert.deepEqual(priceFormatFor([bar(60, 1.2), bar(120, 250.5)]), { type: "price", precision: 3, minMove: 0.001 });
    assert.deepEqual(priceFormatFor([bar(60, 15000)]), { type: "price", precision: 2, minMove: 0.01 });
    assert.deepEqual(priceFormatFor([]), { type: "price", precision: 5, minMove: 0.00001 });
  });
});

describe("chartOptions", () => {
  it("gives the chart the page's locale, so it never falls back on the browser's language", () => {
    const { localization } = chartOptions();
    assert.equal(localization.locale, "fr-FR");
    assert.doesNotThrow(() => new Date(0).toLocaleString(localization.locale, { month: "short" }));
  });
});
