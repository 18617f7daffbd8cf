// The backtest tab against the real program: a one-day backtest of one symbol, run in the
// background on the program's own simulator and clock while the live session stays connected,
// followed to its end and shown as statistics and charts; a long one cancelled. Every test starts
// its own program and browser.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const BACKTEST_TIMEOUT_MS = 120000;  // a bound on a stuck backtest, never a measure of speed
const TEST_TIMEOUT_MS = 200000;
const SYMBOL = "Volatility 75 Index";

let session;
let program;
let page;
let startRequests;

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);

// The statistics table as { label: text }.
async function statistics() {
  return page.locator("#backtest-stats-body").evaluate((body) =>
    Object.fromEntries([...body.rows].map((row) => [row.cells[0].textContent, row.cells[1].textContent])));
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

describe("backtest on the simulator", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    startRequests = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/api/backtest_start")) startRequests.push(JSON.parse(request.postData()));
    });
  });

  afterEach(() => session?.end());

  test("runs a one-day backtest beside the live session and shows its statistics and charts", async () => {
    await steps.connectThroughForm(page, program.address);
    await page.waitForFunction(() => Number(document.getElementById("metric-balance").dataset.value) > 0);
    const liveBalance = await textOf("#metric-balance");
    await page.click("#backtest-tab");
    assert.ok(await page.locator("#chart").isHidden());
    await page.waitForFunction(() => document.getElementById("backtest-risk").textContent.startsWith("Risque par trade "));

    // A day count out of range is refused before anything is sent.
    await page.fill("#backtest-symbols", SYMBOL);
    await page.fill("#backtest-days", "31");
    await page.fill("#backtest-seed", "7");
    await page.click("#backtest-launch");
    await waitForText("#backtest-message", "Nombre de jours invalide: un entier de 1 a 30");
    assert.ok(await page.locator("#backtest-days").evaluate((input) => input.classList.contains("invalid")));
    assert.deepEqual(startRequests, []);

    await page.fill("#backtest-days", "1");
    await page.click("#backtest-launch");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "done",
      null, { timeout: BACKTEST_TIMEOUT_MS });
    assert.deepEqual(startRequests, [[{ symbols: SYMBOL, days: 1, seed: 7 }]]);
    assert.ok(await page.locator("#backtest-launch").isEnabled());
    assert.ok(await page.locator("#backtest-cancel").isDisabled());

    await page.locator("#backtest-results").waitFor({ state: "visible" });
    const shown = await statistics();
    assert.equal(shown["Actifs"], SYMBOL);
    assert.equal(shown["Graine"], "7");
    const [, trades] = /^(\d+) \(\d+ gagnants, \d+ perdants\)$/.exec(shown["Trades"]);
    for (const label of ["Periode", "Balance initiale", "Balance finale", "Resultat net", "Taux de reussite", "Profit factor",
      "Drawdown max", "ROI", "Sorties anticipees"]) {
      assert.ok(shown[label] && shown[label] !== "--", label + ": " + shown[label]);
    }
    assert.ok(await page.locator("#backtest-statuses-body tr").count() > 0, "the automatic statuses met are counted");

    // The equity chart draws its points; the candle chart holds the traded symbol with its trades.
    assert.ok(Number(await page.locator("#backtest-equity").getAttribute("data-points")) > 0);
    assert.ok(await page.locator("#backtest-equity canvas").count() > 0, "the equity chart draws on a canvas");
    if (Number(trades) > 0) {
      assert.equal(await page.locator("#backtest-candles").getAttribute("data-symbol"), SYMBOL);
      assert.ok(Number(await page.locator("#backtest-candles").getAttribute("data-candles")) > 0);
      assert.ok(Number(await page.locator("#backtest-candles").getAttribute("data-markers")) > 0);
    }

    // The live session went on untouched, and its chart comes back.
    assert.equal(await textOf("#metric-balance"), liveBalance);
    await page.click("#chart-tab");
    assert.ok(await page.locator("#backtest-panel").isHidden());
    assert.ok(await page.locator("#chart canvas").count() > 0);
    await steps.assertNoError(page);
  });

  // Thirty days of replay take far longer than the few polls this test waits for.
  test("cancels a running backtest and says so", async () => {
    await steps.connectThroughForm(page, program.address);
    await page.click("#backtest-tab");
    await page.fill("#backtest-symbols", SYMBOL);
    await page.fill("#backtest-days", "30");
    await page.click("#backtest-launch");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "running");
    await page.locator("#backtest-progress").waitFor({ state: "visible" });
    assert.match(await textOf("#backtest-progress-text"), /^\d+\u00a0%( \u00b7 \d\d\/\d\d\/\d{4} \d\d:\d\d UTC)?$/);
    assert.ok(await page.locator("#backtest-days").isDisabled());

    await page.click("#backtest-cancel");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "cancelled");
    await waitForText("#backtest-message", "Backtest annule");
    assert.ok(await page.locator("#backtest-message").evaluate((element) => element.classList.contains("bad")));
    assert.ok(await page.locator("#backtest-progress").isHidden());
    assert.ok(await page.locator("#backtest-results").isHidden());
    assert.ok(await page.locator("#backtest-launch").isEnabled());
    assert.deepEqual(startRequests, [[{ symbols: SYMBOL, days: 30, seed: 1 }]]);
    await steps.assertNoError(page);
  });
});
