// The story of a trade, one click away: a history row opens the "Histoire du trade" dialog with
// the timeline of what happened and who did it, and the chart zoomed on the trade with the stop as
// a step line. Every test starts its own program and browser and makes the trade it reads.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "artifacts");

let session;
let program;
let page;

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

// Connects the simulator's demo account and waits until the order ticket quotes the chart's symbol.
async function connect() {
  await steps.connectThroughForm(page, program.address);
  await page.waitForFunction(() => Number(document.getElementById("ticket-prices").dataset.entry) > 0);
  return page.inputValue("#ticket-symbol");
}

// A manual BUY of the smallest volume with a stop 1 % away, its stop moved up by the user, then
// closed by the user, all through the page's bridge as the table's commands send them. Resolves
// with { ticket, stop, moved } once the position has left the table.
async function tradeWithAStopMove(symbol) {
  const trade = await page.evaluate(async (name) => {
    const call = window.kelvoran.call;
    const quote = await call("order_ticket_quote", name, "BUY", 0, 0);
    const digits = quote.digits;
    const stop = Number((quote.entry * 0.99).toFixed(digits));
    const placed = await call("place_order", "BUY", quote.symbol, quote.volume_min, stop, 0);
    return { placed, stop, moved: Number((quote.entry * 0.995).toFixed(digits)) };
  }, symbol);
  assert.equal(trade.placed.ok, true, "order: " + JSON.stringify(trade.placed));
  const row = page.locator("#positions-body tr[data-ticket]");
  await row.first().waitFor();
  const ticket = await row.first().getAttribute("data-ticket");
  const changes = await page.evaluate(async ([position, moved]) => {
    const modified = await window.kelvoran.call("modify_position", Number(position), moved, 0);
    const closed = await window.kelvoran.call("close_position", Number(position));
    return { modified, closed };
  }, [ticket, trade.moved]);
  assert.equal(changes.modified.ok, true, "stop move: " + JSON.stringify(changes.modified));
  assert.equal(changes.closed.ok, true, "close: " + JSON.stringify(changes.closed));
  await page.locator(`#positions-body tr[data-ticket='${ticket}']`).waitFor({ state: "detached" });
  return { ticket, stop: trade.stop, moved: trade.moved };
}

async function openHistoryStory(ticket) {
  await page.click("#history-tab");
  const row = page.locator(`#history-body tr[data-ticket='${ticket}']`);
  await row.waitFor();
  await row.locator("td").first().click();
  await page.locator("#story-dialog").waitFor({ state: "visible" });
  // The timeline, or the reason there is none.
  await page.waitForFunction(() => Number(document.getElementById("story-events").dataset.count) > 0
    || document.getElementById("story-message").classList.contains("bad"));
  assert.ok(!(await page.locator("#story-message").evaluate((element) => element.classList.contains("bad"))),
    "the story was refused: " + (await steps.textOf(page, "#story-message")));
}

async function timeline() {
  return page.locator("#story-events li").evaluateAll((items) => items.map((item) => ({
    kind: item.dataset.kind,
    author: item.querySelector(".story-author").textContent,
    text: item.querySelector("p").textContent,
  })));
}

function assertSamePrice(shown, expected) {
  assert.ok(Math.abs(shown - expected) <= Math.abs(expected) * 1e-6, shown + " for " + expected);
}

describe("the story of a trade", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
  });

  afterEach(() => session?.end());

  test("clicks a history row and sees the timeline and the stop steps on the chart", async () => {
    const symbol = await connect();
    const { ticket, stop, moved } = await tradeWithAStopMove(symbol);
    await openHistoryStory(ticket);

    const events = await timeline();
    const kinds = events.map((event) => event.kind);
    assert.deepEqual(kinds.filter((kind) => ["entry", "stop_change", "exit"].includes(kind)), ["entry", "stop_change", "exit"], JSON.stringify(events));
    assert.equal(kinds[0], "entry");
    assert.equal(kinds[kinds.length - 1], "exit");
    assert.equal(events.find((event) => event.kind === "stop_change").author, "Utilisateur");
    assert.match(await steps.textOf(page, "#story-title"), new RegExp("^Histoire du trade " + ticket + " "));

    // The chart holds the trade's bars and the stop as a step line ending at the moved stop.
    const chart = page.locator("#story-chart");
    await page.waitForFunction(() => Number(document.getElementById("story-chart").dataset.steps) >= 2);
    assert.ok(Number(await chart.getAttribute("data-candles")) > 0);
    assert.ok(Number(await chart.getAttribute("data-markers")) >= 2, "entry and exit markers");
    const levels = (await chart.getAttribute("data-stops")).split(" ").map(Number);
    assertSamePrice(levels[levels.length - 1], moved);
    assert.ok(levels.every((level) => level >= stop - Math.abs(stop) * 1e-6), "the stop never loosened: " + levels);
    // The report at entry is folded until asked for.
    assert.equal(await page.locator("#story-report").evaluate((element) => element.open), false);
    await page.setViewportSize({ width: 1280, height: 800 });
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, "story-live-1280.png") });
    await steps.assertNoError(page);
  });

  test("draws an older trade's story from earlier bars, in two window sizes", async () => {
    const symbol = await connect();
    const { ticket } = await tradeWithAStopMove(symbol);
    // A story of the same symbol twenty hours back, on the bars of that time, stands in for the
    // program's (this test looks at the dialog, not at how the story is assembled).
    const bars = await page.evaluate(async (name) => {
      const before = Math.floor(Date.now() / 1000) - 19 * 3600;
      return window.kelvoran.call("chart_bars", name, "M5", before, 24);
    }, symbol);
    assert.equal(bars.ok, true, JSON.stringify(bars));
    assert.equal(bars.candles.length, 24);
    const at = (index) => new Date(bars.candles[index].time * 1000).toISOString();
    const entry = bars.candles[2].close;
    const risk = Math.max(bars.candles.reduce((most, bar) => Math.max(most, bar.high - bar.low), 0), entry * 0.001);
    const story = {
      position_id: Number(ticket), symbol: bars.symbol, side: "BUY", status: "CLOSED", origin: "automatic",
      entry: {
        time: at(2), price: entry, volume: 0.01, stop_loss: entry - 2 * risk, take_profits: [entry + 3 * risk], order_ticket: Number(ticket),
        rotation: { index: 2, of: 5 }, confidence: 0.82, reasons: ["Tendance H1 haussiere", "Cassure de structure M15"],
        analysis_report: "RAPPORT DU MOTEUR\nSignal: BUY\nConfiance: 82 %", signal_token: "jeton",
      },
      events: [
        { time: at(2), kind: "entry", author: "program", label: "", text: "Achat automatique de 0.01 lot a " + entry },
        { time: at(6), kind: "stop_change", author: "user", label: "", from: entry - 2 * risk, to: entry - risk, text: "Stop remonte par l'utilisateur" },
        { time: at(9), kind: "change_refused", author: "protection", label: "SL urgence", from: entry - risk, to: entry - 3 * risk, text: "Stop plus large refuse: le Hard Stop Loss ne recule jamais" },
        { time: at(12), kind: "stop_change", author: "protection", label: "Stop suiveur 0.5R apres 1.5R", from: entry - risk, to: entry + 0.5 * risk, text: "Stop suiveur remonte a 0.5R" },
        { time: at(14), kind: "management", author: "management", label: "", action: "HOLD", severity: "LOW", r: 1.6, reason: "NO_CONFIRMED_INVALIDATION", text: "Gestion: maintien, structure intacte" },
        { time: at(18), kind: "exit", author: "program", label: "", price: entry + 0.5 * risk, reason: "HARD_STOP_LOSS", text: "Sortie au stop suiveur" },
      ],
      stop_steps: [{ time: at(2), stop: entry - 2 * risk }, { time: at(6), stop: entry - risk }, { time: at(12), stop: entry + 0.5 * risk }],
      exit: {
        time: at(18), price: entry + 0.5 * risk, reason: "HARD_STOP_LOSS", reason_text: "Stop loss touche", profit: 3.1, r: 0.25,
        mfe_r: 1.8, mae_r: -0.4, duration_seconds: 16 * 300,
        early_exit: { time: at(15), action: "CLOSE", reason: "MOMENTUM_LOSS", simulated_profit: 4.2, difference: 1.1 },
      },
    };
    await page.route("**/api/trade_story", (route) => route.fulfill({ json: { ok: true, story } }));
    await openHistoryStory(ticket);
    assert.equal((await timeline()).length, 6);
    await page.waitForFunction(() => Number(document.getElementById("story-chart").dataset.steps) === 4);
    const chart = page.locator("#story-chart");
    assert.equal(await chart.getAttribute("data-markers"), "2");
    // M1 bars do not reach twenty hours back on the simulator: the chart takes coarser ones.
    assert.notEqual(await chart.getAttribute("data-timeframe"), "M1");
    await page.click("#story-report summary");
    assert.match(await steps.textOf(page, "#story-report-text"), /^RAPPORT DU MOTEUR/);

    fs.mkdirSync(ARTIFACTS, { recursive: true });
    for (const [width, height] of [[1280, 800], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      // The chart redraws at its new size on the next frames.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await page.screenshot({ path: path.join(ARTIFACTS, `story-${width}.png`) });
    }
    await page.click("#story-close");
    await page.locator("#story-dialog").waitFor({ state: "hidden" });
    await page.click("#history-tab");
    await page.selectOption("#history-range", "7d");
    await page.waitForFunction(() => /sur 7 jours/.test(document.getElementById("history-summary").textContent));
    await page.screenshot({ path: path.join(ARTIFACTS, "story-history-1920.png") });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.screenshot({ path: path.join(ARTIFACTS, "story-history-1280.png") });
    await steps.assertNoError(page);
  });
});
