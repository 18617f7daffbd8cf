// The page's number and time texts, and the rule that every Intl format uses the page's fixed
// French locale rather than the browser's language.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as format from "../format.js";

const NARROW_SPACE = "\u202f";  // French thousands separator
const PAGE_FOLDER = path.join(path.dirname(fileURLToPath(import.meta.url)), "..");

describe("number texts", () => {
  const cases = [
    ["money with currency", () => format.money(10000, "USD"), "10" + NARROW_SPACE + "000,00 USD"],
    ["money rounds to cents", () => format.money(-3.456), "-3,46"],
    ["money of text is absent", () => format.money("12"), "--"],
    ["money of NaN is absent", () => format.money(NaN, "USD"), "--"],
    ["percent", () => format.percent(12.5), "12,50\u00a0%"],
    ["percent of null is absent", () => format.percent(null), "--"],
    ["signed gain", () => format.signedMoney(1234.567), "+1" + NARROW_SPACE + "234,57"],
    ["signed loss", () => format.signedMoney(-2), "-2,00"],
    ["signed zero has no sign", () => format.signedMoney(0), "0,00"],
    ["currency price", () => format.price(1.234567), "1.23457"],
    ["price from 100", () => format.price(123.45678), "123.457"],
    ["index price from 10000", () => format.price(-12345.678), "-12345.68"],
    ["price of undefined", () => format.price(undefined), "--"],
    ["volume", () => format.volume(0.1 + 0.2), "0.3"],
    ["whole volume", () => format.volume(2), "2"],
    ["volume of a synthetic index", () => format.volume(0.001), "0.001"],
    ["stop of 0 is none", () => format.optionalPrice(0), "--"],
    ["stop", () => format.optionalPrice(1.1), "1.10000"],
  ];
  for (const [name, produce, expected] of cases) {
    it(name, () => assert.equal(produce(), expected));
  }
});

describe("price decimals", () => {
  it("follows the size of the price, 5 when there is none", () => {
    const cases = [[1.1, 5], [99.999, 5], [100, 3], [-150, 3], [9999.9, 3], [10000, 2], [NaN, 5], [undefined, 5]];
    for (const [value, decimals] of cases) assert.equal(format.priceDecimals(value), decimals, String(value));
  });
});

describe("times and names", () => {
  it("writes a clock time in 24 hours with seconds", () => {
    assert.equal(format.clockTime(new Date(2026, 0, 5, 21, 3, 7)), "21:03:07");
    assert.equal(format.clockTime(new Date(2026, 0, 5, 0, 0, 0)), "00:00:00");
  });

  it("writes a simulated time in UTC, whatever the browser's time zone", () => {
    assert.equal(format.utcDateTime("2026-01-05T23:30:00Z"), "05/01/2026 23:30 UTC");
    assert.equal(format.utcDateTime(1767655800), "05/01/2026 23:30 UTC");
    for (const absent of ["", "hier", null, NaN]) assert.equal(format.utcDateTime(absent), "--", String(absent));
  });

  it("orders names naturally", () => {
    const names = ["Boom 1000 Index", "Boom 300 Index", "EURUSD", "Boom 500 Index"];
    assert.deepEqual(names.sort(format.naturalCompare),
      ["Boom 300 Index", "Boom 500 Index", "Boom 1000 Index", "EURUSD"]);
  });
});

// A window may report its process locale ("C") as the browser's language, which Intl refuses. Every
// format of the page must therefore name the locale itself.
describe("locale", () => {
  it("is a French tag that Intl accepts", () => {
    assert.equal(format.LOCALE, "fr-FR");
    assert.equal(new Intl.NumberFormat(format.LOCALE).resolvedOptions().locale, "fr-FR");
  });

  it("is named by every Intl format and locale text of the page's modules", () => {
    const files = fs.readdirSync(PAGE_FOLDER).filter((name) => name.endsWith(".js"));
    const offenders = [];
    for (const name of files) {
      const lines = fs.readFileSync(path.join(PAGE_FOLDER, name), "utf8").split("\n");
      lines.forEach((line, index) => {
        if (line.trim().startsWith("//")) return;
        const intl = /new Intl\.\w+\(([^,)]*)/.exec(line);
        if ((intl && intl[1].trim() !== "LOCALE") || /toLocale\w*String\(/.test(line) || /navigator\.languages?\b/.test(line)) {
          offenders.push(name + ":" + (index + 1) + ": " + line.trim());
        }
      });
    }
    assert.deepEqual(offenders, []);
  });
});

describe("trading fields", () => {
  it("reads a typed number with a decimal point or comma; empty is null, anything else NaN", () => {
    const cases = [
      ["1.0950", 1.095], [" 1,095 ", 1.095], ["12", 12], [".5", 0.5], ["1e-3", 0.001], ["10\u202f000", 10000],
      ["", null], ["  ", null],
    ];
    for (const [text, value] of cases) assert.equal(format.typedNumber(text), value, text);
    for (const text of ["abc", "1.2.3", "1,2,3", "Infinity", "0x10"]) assert.ok(Number.isNaN(format.typedNumber(text)), text);
    assert.equal(format.typedNumber(undefined), null);
  });

  it("writes a price with the symbol's digits, and a time of epoch seconds on the clock", () => {
    assert.equal(format.fixedPrice(4101.25, 2), "4101.25");
    assert.equal(format.fixedPrice(1.1, 5), "1.10000");
    assert.equal(format.fixedPrice(1.1, undefined), "1.10000");
    assert.equal(format.fixedPrice(null, 2), "--");
    assert.match(format.epochClockTime(1767614400), /^\d\d:\d\d:\d\d$/);
    assert.equal(format.epochClockTime(null), "--");
  });
});
