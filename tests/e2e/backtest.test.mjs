// The backtest tab against the real program: a one-day backtest of one symbol, run in the
// background on the program's own simulator and clock while the live session stays connected,
// followed to its end and shown as statistics and charts; a long one cancelled; the trade list
// sorted and the result's files downloaded; a cancel that keeps the result shown; the live
// simulator's market replayed with its own prices. Every test starts its own program and browser.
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
let startRequests;  // the backtest_start calls the page sent (steps.recordCalls)

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);

// The statistics table as { label: text }.
async function statistics() {
  return page.locator("#backtest-stats-body").evaluate((body) =>
    Object.fromEntries([...body.rows].map((row) => [row.cells[0].textContent, row.cells[1].textContent])));
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

// Connects, then runs one day of the whole watch list to its end.
async function connectAndRunOneDay() {
  await steps.connectThroughForm(page, program.address);
  await page.click("#backtest-tab");
  await page.fill("#backtest-days", "1");
  await page.click("#backtest-launch");
  await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "done",
    null, { timeout: BACKTEST_TIMEOUT_MS });
  await page.locator("#backtest-results").waitFor({ state: "visible" });
}

const tradeTickets = () => page.locator("#backtest-trades-body tr").evaluateAll((rows) => rows.map((row) => Number(row.dataset.ticket)));
// The result column, as numbers ("+12,50" -> 12.5).
const tradeResults = () => page.locator("#backtest-trades-body tr").evaluateAll((rows) =>
  rows.map((row) => Number(row.cells[7].textContent.replace(/[\s\u00a0\u202f]/g, "").replace(",", "."))));

// The text of one of the result's files, as the browser saves it under its own name.
async function downloaded(name) {
  const download = page.waitForEvent("download");
  await page.click(`#backtest-downloads button[data-file='${name}']`);
  const file = await download;
  assert.equal(file.suggestedFilename(), name);
  return Buffer.concat(await (await file.createReadStream()).toArray()).toString("utf8");
}

describe("backtest on the simulator", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    startRequests = steps.recordCalls(page, ["backtest_start"]);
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
    assert.deepEqual(steps.sentArguments(startRequests, "backtest_start"), []);

    await page.fill("#backtest-days", "1");
    await page.click("#backtest-launch");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "done",
      null, { timeout: BACKTEST_TIMEOUT_MS });
    assert.deepEqual(steps.sentArguments(startRequests, "backtest_start"), [[{ symbols: SYMBOL, days: 1, seed: 7 }]]);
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

  test("replays only days already over: the period ends at today's midnight and nothing in the result comes after it", async () => {
    // The page asks for a number of days, never for dates: the command line alone can name a
    // period, and it refuses one that has not happened yet.
    const todayMidnight = () => Math.floor(Date.now() / 86400000) * 86400;
    const before = todayMidnight();
    await connectAndRunOneDay();
    const midnights = [before, todayMidnight()];  // a run across midnight UTC ends at either
    const dayText = (seconds) => new Date(seconds * 1000).toISOString().replace(/^(\d+)-(\d+)-(\d+)T.*$/, "$3/$2/$1 00:00 UTC");
    const period = (await statistics())["Periode"];
    assert.ok(midnights.some((end) => period === dayText(end - 86400) + " - " + dayText(end)), period);

    const { report, equity, trades } = await page.evaluate(() => window.kelvoran.call("backtest_result"));
    const end = Date.parse(report.to) / 1000;
    assert.ok(midnights.includes(end), report.to);
    assert.ok(equity.length > 0);
    const late = [...equity.map((point) => point.time), ...trades.flatMap((trade) => [trade.open_time, trade.close_time])]
      .filter((time) => time !== null && time > end);
    assert.deepEqual(late, [], "times after the period's end");
    await steps.assertNoError(page);
  });

  test("sorts the trade list by a clicked column and downloads the result's files", async () => {
    await connectAndRunOneDay();
    const tickets = await tradeTickets();
    assert.ok(tickets.length >= 2, "a day of the whole watch list must trade twice for this test to mean anything: " + tickets.length);
    assert.deepEqual(tickets, [...tickets].sort((left, right) => left - right), "the list opens in ticket order");

    // Result: a click sorts ascending, a second click reverses; the row click still opens the story.
    await page.click("#backtest-trades-head th[data-sort='profit'] button");
    const ascending = await tradeResults();
    assert.deepEqual(ascending, [...ascending].sort((left, right) => left - right));
    assert.equal(await page.getAttribute("#backtest-trades-head th[data-sort='profit']", "aria-sort"), "ascending");
    await page.click("#backtest-trades-head th[data-sort='profit'] button");
    const descending = await tradeResults();
    assert.deepEqual(descending, [...descending].sort((left, right) => right - left));
    assert.equal(await page.getAttribute("#backtest-trades-head th[data-sort='profit']", "aria-sort"), "descending");
    assert.equal(await page.getAttribute("#backtest-trades-head th[data-sort='ticket']", "aria-sort"), "none");
    await page.click("#backtest-trades-head th[data-sort='ticket'] button");
    assert.deepEqual(await tradeTickets(), tickets);

    // A row of the sorted list still opens its own trade's story.
    await page.click("#backtest-trades-head th[data-sort='profit'] button");
    const lowest = (await tradeTickets())[0];
    await page.click(`#backtest-trades-body tr[data-ticket='${lowest}']`);
    await page.locator("#story-dialog").waitFor({ state: "visible" });
    assert.equal(await page.getAttribute("#story-dialog", "data-ticket"), String(lowest));
    assert.match(await textOf("#story-title"), new RegExp("^Histoire du trade " + lowest + " "));
    await page.click("#story-close");

    const trades = await downloaded("trades.csv");
    const rows = trades.trimEnd().split("\n");
    assert.equal(rows[0], "ticket,symbol,side,volume,magic,open_time,open_price,initial_sl,tp,close_time,close_price,profit,"
      + "exit_reason,min_sl_distance");
    assert.deepEqual(rows.slice(1).map((row) => Number(row.split(",")[0])), tickets, "one row per trade of the list");
    const equity = await downloaded("equity.csv");
    assert.equal(equity.split("\n")[0], "time,balance,equity,open_positions");
    assert.equal(equity.trimEnd().split("\n").length, 1 + 1440, "one row per simulated minute");
    const report = JSON.parse(await downloaded("report.json"));
    assert.equal(report.trades + report.open_at_end, tickets.length);
    assert.ok(Array.isArray(report.day_stops));
    await steps.assertNoError(page);
  });

  test("a cancelled run leaves the last result shown, and its files", async () => {
    await connectAndRunOneDay();
    const before = { statistics: await statistics(), tickets: await tradeTickets(), trades: await downloaded("trades.csv") };

    await page.fill("#backtest-days", "30");
    await page.click("#backtest-launch");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "running");
    assert.ok(await page.locator("#backtest-results").isVisible(), "the last result stays during the run");
    await page.click("#backtest-cancel");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "cancelled");
    await waitForText("#backtest-message", "Backtest annule (le resultat precedent reste affiche)");
    assert.ok(await page.locator("#backtest-results").isVisible());
    assert.deepEqual(await statistics(), before.statistics);
    assert.deepEqual(await tradeTickets(), before.tickets);
    assert.equal(await downloaded("trades.csv"), before.trades);

    // A page opened afresh shows it too.
    await page.reload();
    await page.click("#backtest-tab");
    await page.locator("#backtest-results").waitFor({ state: "visible" });
    assert.deepEqual(await statistics(), before.statistics);
    await steps.assertNoError(page);
  });

  test("replays the live simulator's market: its seed, its origin and the prices it showed", async () => {
    await steps.connectThroughForm(page, program.address);
    await page.click("#backtest-tab");
    const simulator = await page.evaluate(async () => (await import("/api.js")).call("simulator_state"));
    await page.locator("#backtest-replay-choice").waitFor({ state: "visible" });
    assert.match(await textOf("#backtest-replay-choice"), new RegExp("graine " + simulator.seed + ", historique depuis "));
    await page.check("#backtest-replay");
    assert.equal(await page.inputValue("#backtest-seed"), simulator.seed);
    assert.ok(await page.locator("#backtest-seed").isDisabled());

    await page.click("#backtest-launch");
    await page.waitForFunction(() => document.getElementById("backtest-panel").dataset.state === "done",
      null, { timeout: BACKTEST_TIMEOUT_MS });
    assert.deepEqual(steps.sentArguments(startRequests, "backtest_start"), [[{ symbols: "", days: 1, seed: simulator.seed, origin: simulator.origin }]]);
    await page.locator("#backtest-results").waitFor({ state: "visible" });
    assert.equal((await statistics())["Graine"], simulator.seed);

    // The last bars a traded symbol had in the period, as the backtest replayed them and as the live
    // chart shows them.
    const [symbol, replayed, live] = await page.evaluate(async () => {
      const { call } = await import("/api.js");
      const result = await call("backtest_result");
      const traded = Object.keys(result.candles)[0];
      if (!traded) return [null, [], []];
      const last = result.candles[traded].slice(-12);
      const bars = await call("chart_bars", traded, "M5", last[last.length - 1].time + 3600, 40);
      const times = new Set(last.map((bar) => bar.time));
      return [traded, last, bars.candles.filter((bar) => times.has(bar.time))];
    });
    assert.ok(symbol, "a day of the whole watch list must trade for this test to mean anything");
    const fields = (bar) => [bar.time, bar.open, bar.high, bar.low, bar.close];
    assert.ok(replayed.length > 0, symbol);
    assert.deepEqual(replayed.map(fields), live.map(fields), symbol);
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
    assert.deepEqual(steps.sentArguments(startRequests, "backtest_start"), [[{ symbols: SYMBOL, days: 30, seed: 1 }]]);
    await steps.assertNoError(page);
  });
});
