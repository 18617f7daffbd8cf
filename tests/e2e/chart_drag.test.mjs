// Moving a position's stop or target by dragging its line on the chart, against the real program on
// the built-in simulator at 1280x800: a tightened stop is confirmed and sent, and the program lists
// it at the dragged price; a dragged target goes with the stop as it stands; a loosened stop is
// refused by the page before anything is sent, explained over the chart, and its line goes back to
// the position's stop. At 1920x1080, a stop well under the candles is still on the chart, within
// reach of the mouse. Each test starts its own program and browser and opens its own position.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const DRAG_PX = 30;

let session;
let program;
let page;
let commands;  // the modify_position calls the page sent (steps.recordCalls)

// Connects the simulator's demo account and opens a BUY of the smallest volume on the chart's
// symbol. Its stop is 1 % under the bid: on the chart, and far enough under the price for a drag of
// DRAG_PX to stay a valid stop; or, `underCandles`, half the height of the chart's 120 candles under
// their lowest low, where a price scale fitted to the candles alone would not show it. With
// `target`, its target is as far above the ask. Resolves with its ticket, its stop, the candles'
// lowest low and the symbol's digits.
async function openPositionOnTheChart({ viewport = { width: 1280, height: 800 }, underCandles = false, target = false } = {}) {
  await page.setViewportSize(viewport);
  await steps.connectThroughForm(page, program.address);
  await page.waitForFunction(() => Number(document.getElementById("ticket-prices").dataset.entry) > 0);
  const symbol = await page.inputValue("#ticket-symbol");
  const { reply, lowest, digits } = await page.evaluate(async ([name, below, withTarget]) => {
    const quote = await window.kelvoran.call("order_ticket_quote", name, "BUY", 0, 0);
    const bars = (await window.kelvoran.call("chart_bars", quote.symbol, "M5", 0, 120)).candles;
    const low = Math.min(...bars.map((bar) => bar.low));
    const high = Math.max(...bars.map((bar) => bar.high));
    const under = below ? low - (high - low) / 2 : quote.bid * 0.99;
    const stop = Number((Math.min(under, quote.bid) - quote.stops_distance).toFixed(quote.digits));
    const takeProfit = withTarget ? Number((quote.ask * 1.01 + quote.stops_distance).toFixed(quote.digits)) : 0;
    const order = await window.kelvoran.call("place_order", "BUY", quote.symbol, quote.volume_min, stop, takeProfit);
    return { reply: order, lowest: low, digits: quote.digits };
  }, [symbol, underCandles, target]);
  assert.equal(reply.ok, true, "set-up order: " + JSON.stringify(reply));
  const ticket = await page.waitForFunction(() => document.querySelector("#positions-body tr[data-ticket]")?.dataset.ticket)
    .then((handle) => handle.jsonValue());
  await page.waitForFunction((wanted) => Number(document.getElementById("chart").dataset.levels) >= wanted, target ? 3 : 2);
  return { ticket, stop: await listedStop(ticket), lowest, digits };
}

// The position's stop as the program lists it.
async function listedStop(ticket) {
  return page.evaluate(async (wanted) => {
    const reply = await window.kelvoran.call("live_metrics");
    return reply.positions.find((position) => String(position.ticket) === wanted)?.stop_loss ?? null;
  }, ticket);
}

// The height on the page where the mouse takes the line `id`: the middle of the band where the
// chart offers it, found by moving the mouse down the chart.
async function lineHeight(id) {
  const box = await page.locator("#chart").boundingBox();
  const x = box.x + box.width * 0.45;
  const band = [];
  for (let y = box.y + 2; y < box.y + box.height - 2; y += 2) {
    await page.mouse.move(x, y);
    if ((await page.locator("#chart").getAttribute("data-grab")) === id) band.push(y);
    else if (band.length) break;
  }
  assert.ok(band.length > 0, "the line " + id + " is not on the chart");
  return { x, y: band[Math.floor(band.length / 2)] };
}

async function drag(from, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + dy / 2, { steps: 4 });
  await page.mouse.move(from.x, from.y + dy, { steps: 4 });
  // While held the line is drawn away from the position's stop.
  assert.equal(await page.locator("#chart").getAttribute("data-held"), await page.locator("#chart").getAttribute("data-grab"));
  await page.mouse.up();
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

describe("dragging a stop on the chart", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    commands = steps.recordCalls(page, ["modify_position"]);
  });

  afterEach(() => session?.end());

  test("tightens the stop to the dragged price once confirmed", async () => {
    const { ticket, stop } = await openPositionOnTheChart();
    const line = await lineHeight(ticket + ":stop");
    const candles = await page.locator("#chart").getAttribute("data-candles");
    await drag(line, -DRAG_PX);

    const dialog = page.locator("#confirm-dialog");
    await dialog.waitFor({ state: "visible" });
    assert.equal(await steps.textOf(page, "#confirm-title"), "Deplacer le stop de la position " + ticket + " ?");
    const moved = /Stop: ([\d.]+) \u2192 ([\d.]+)/.exec(await steps.textOf(page, "#confirm-lines"));
    assert.ok(moved, await steps.textOf(page, "#confirm-lines"));
    const dragged = Number(moved[2]);
    assert.ok(dragged > stop, dragged + " is not above the stop " + stop);
    assert.deepEqual(steps.sentArguments(commands, "modify_position"), [], "nothing sent before the confirmation");
    await page.screenshot({ path: new URL("./artifacts/chart-drag-confirm.png", import.meta.url).pathname });
    await page.click("#confirm-accept-button");

    await page.waitForFunction(() => document.getElementById("chart-drag-message").classList.contains("good"));
    assert.deepEqual(steps.sentArguments(commands, "modify_position"), [[Number(ticket), dragged, 0]]);
    await page.waitForFunction(async ([wanted, level]) => {
      const reply = await window.kelvoran.call("live_metrics");
      const position = reply.positions.find((item) => String(item.ticket) === wanted);
      return position && Math.abs(position.stop_loss - level) < 1e-9 * Math.max(1, level);
    }, [ticket, dragged], { polling: 250 });
    // The press moved the line, not the chart: no older bars were asked for.
    assert.equal(await page.locator("#chart").getAttribute("data-candles"), candles);
    await page.waitForFunction(() => !("held" in document.getElementById("chart").dataset));
    await steps.assertNoError(page);
  });

  test("sends a dragged target with the position's stop as it stands", async () => {
    const { ticket, stop } = await openPositionOnTheChart({ target: true });
    const line = await lineHeight(ticket + ":target");
    await drag(line, DRAG_PX);

    await page.locator("#confirm-dialog").waitFor({ state: "visible" });
    assert.equal(await steps.textOf(page, "#confirm-title"), "Deplacer l'objectif de la position " + ticket + " ?");
    const moved = /Objectif: ([\d.]+) \u2192 ([\d.]+)/.exec(await steps.textOf(page, "#confirm-lines"));
    assert.ok(moved, await steps.textOf(page, "#confirm-lines"));
    const dragged = Number(moved[2]);
    assert.ok(dragged < Number(moved[1]), dragged + " is not under the target " + moved[1]);
    await page.click("#confirm-accept-button");

    await page.waitForFunction(() => document.getElementById("chart-drag-message").classList.contains("good"));
    assert.deepEqual(steps.sentArguments(commands, "modify_position"), [[Number(ticket), stop, dragged]]);
    await page.waitForFunction(async ([wanted, level]) => {
      const reply = await window.kelvoran.call("live_metrics");
      const position = reply.positions.find((item) => String(item.ticket) === wanted);
      return position && Math.abs(position.take_profit - level) < 1e-9 * Math.max(1, level);
    }, [ticket, dragged], { polling: 250 });
    assert.equal(await listedStop(ticket), stop);
    await steps.assertNoError(page);
  });

  test("refuses a loosened stop before sending it, says why, and puts the line back", async () => {
    const { ticket, stop } = await openPositionOnTheChart();
    const id = ticket + ":stop";
    const line = await lineHeight(id);
    await drag(line, DRAG_PX);

    const message = page.locator("#chart-drag-message");
    await message.waitFor({ state: "visible" });
    assert.match(await message.textContent(), /^Stop refuse: un stop ne peut etre que resserre, celui d'un achat ne peut que monter/);
    assert.ok(await message.evaluate((element) => element.classList.contains("bad")));
    assert.ok(await page.locator("#confirm-dialog").isHidden());
    await page.screenshot({ path: new URL("./artifacts/chart-drag-refused.png", import.meta.url).pathname });
    assert.equal(await page.locator("#chart").getAttribute("data-held"), null);
    // The line is back where the stop is, which has not changed (the price scale may have moved a little).
    const back = await lineHeight(id);
    assert.ok(Math.abs(back.y - line.y) <= 6, "the line at " + back.y + ", the stop at " + line.y);
    assert.deepEqual(steps.sentArguments(commands, "modify_position"), []);
    assert.equal(await listedStop(ticket), stop);
    await steps.assertNoError(page);
  });

  test("keeps a stop far under the candles on the chart at 1920x1080, priced on the symbol's digits", async () => {
    const viewport = { width: 1920, height: 1080 };
    const { ticket, stop, lowest, digits } = await openPositionOnTheChart({ viewport, underCandles: true });
    assert.ok(stop < lowest, "the stop " + stop + " is not under the candles' lowest low " + lowest);
    // On the chart, where the mouse takes it.
    await lineHeight(ticket + ":stop");
    await page.screenshot({ path: new URL("./artifacts/chart-far-stop.png", import.meta.url).pathname });
    // The legend writes the symbol's decimals, as the price axis and the quote do.
    await page.waitForFunction((wanted) => {
      const close = / C\s\d+(?:\.(\d+))?$/.exec(document.getElementById("chart-legend").textContent);
      return close && (close[1] ?? "").length === wanted;
    }, digits);
    await steps.assertNoError(page);
  });
});
