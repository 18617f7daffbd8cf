// The texts of interface errors and the limit on their reports.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { ReportLimiter, failureText, errorEventText } from "../error_reports.js";

describe("ReportLimiter", () => {
  it("reports each text once and at most the budget per window, then again in the next window", () => {
    let now = 1000;
    const limiter = new ReportLimiter({ budget: 2, windowMs: 60000, now: () => now });
    assert.equal(limiter.allow("a"), true);
    assert.equal(limiter.allow("a"), false, "the same text once per window");
    assert.equal(limiter.allow("b"), true);
    assert.equal(limiter.allow("c"), false, "budget spent");
    now += 59999;
    assert.equal(limiter.allow("d"), false);
    now += 1;
    assert.equal(limiter.allow("a"), true);
    assert.equal(limiter.allow("c"), true);
    assert.equal(limiter.allow("d"), false);
  });

  it("keeps a storm to its budget", () => {
    const limiter = new ReportLimiter({ budget: 5, windowMs: 60000, now: () => 0 });
    let allowed = 0;
    for (let index = 0; index < 10000; ++index) if (limiter.allow("erreur " + index)) allowed += 1;
    assert.equal(allowed, 5);
  });
});

describe("error texts", () => {
  it("names a failure by its kind and message", () => {
    const cases = [
      [new RangeError("invalid language tag: C"), "RangeError: invalid language tag: C"],
      [{ message: "objet rejete" }, "objet rejete"],
      ["texte", "texte"],
      [undefined, "undefined"],
    ];
    for (const [failure, expected] of cases) assert.equal(failureText(failure), expected);
  });

  it("adds the file and line of a window error", () => {
    assert.equal(
      errorEventText({ message: "Uncaught TypeError: x", filename: "http://127.0.0.1:8000/chart.js", lineno: 12, colno: 3 }),
      "Uncaught TypeError: x (chart.js:12:3)");
    assert.equal(errorEventText({ message: "", error: new Error("sans message"), filename: "" }), "Error: sans message");
  });
});
