// Trading from the page against the real program on the built-in simulator: the order ticket, its
// second confirmation of an order above the risk limit per position, the stop edited in place, the refused removal of a stop, and a close with its confirmation that moves
// the position to the day's history. Every test starts its own program and browser, and opens the
// positions it needs itself.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const STOP_REMOVAL_REFUSED = "Hard Stop Loss obligatoire: suppression du SL refusee";
const LIMIT_QUESTION = "Risque au-dessus de la limite par position";

let session;
let program;
let page;
let commands;  // the trading commands the page sent, in order: [operation, arguments, reply]

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);

const assertNoError = () => steps.assertNoError(page);

// Opens the page, connects the simulator's demo account through the form, and waits until the
// order ticket quotes the chart's symbol.
async function connect() {
  await steps.connectThroughForm(page, program.address);
  await page.waitForFunction(() => Number(document.getElementById("ticket-prices").dataset.entry) > 0);
  return page.inputValue("#ticket-symbol");
}

// A stop about 1 % below the price a BUY fills at, on the symbol's digits.
async function buyStop() {
  const prices = page.locator("#ticket-prices");
  const entry = Number(await prices.getAttribute("data-entry"));
  const digits = Number(await prices.getAttribute("data-digits"));
  return Number((entry * 0.99).toFixed(digits));
}

// A BUY volume on the symbol's grid that risks about three times the limit per position at `stop`,
// and that limit, from the program's own quotes.
async function volumeAboveLimit(symbol, stop) {
  const { volume, max, limit } = await page.evaluate(async ([name, stopLoss]) => {
    const grid = await window.kelvoran.call("order_ticket_quote", name, "BUY", 0, stopLoss);
    const smallest = await window.kelvoran.call("order_ticket_quote", name, "BUY", grid.volume_min, stopLoss);
    const steps = Math.ceil((3 * smallest.risk_limit_percent) / smallest.risk_percent);
    return { volume: Number((steps * grid.volume_min).toFixed(8)), max: grid.volume_max, limit: smallest.risk_limit_percent };
  }, [symbol, stop]);
  assert.ok(volume <= max, volume + " lots above the grid's " + max);
  return { volume, limit };
}

// The computed colour of the elements, and the page's colour for what is wrong.
async function colours(selectors) {
  return page.evaluate((targets) => {
    const probe = document.body.appendChild(document.createElement("span"));
    probe.style.color = "var(--bad)";
    const bad = getComputedStyle(probe).color;
    probe.remove();
    return { bad, shown: targets.map((target) => getComputedStyle(document.querySelector(target)).color) };
  }, selectors);
}

// Opens a BUY of the smallest volume with a stop through the page's bridge, as a test set-up, and
// resolves with its ticket once the table shows it.
async function openBuy(symbol, stop) {
  const reply = await page.evaluate(async ([name, stopLoss]) => {
    const quote = await window.kelvoran.call("order_ticket_quote", name, "BUY", 0, 0);
    return window.kelvoran.call("place_order", "BUY", quote.symbol, quote.volume_min, stopLoss, 0);
  }, [symbol, stop]);
  assert.equal(reply.ok, true, "set-up order: " + JSON.stringify(reply));
  return waitForNewRow([]);
}

async function positionTickets() {
  return page.locator("#positions-body tr[data-ticket]").evaluateAll((rows) => rows.map((row) => row.dataset.ticket));
}

async function waitForNewRow(before) {
  const handle = await page.waitForFunction((known) => {
    const row = [...document.querySelectorAll("#positions-body tr[data-ticket]")].find((element) => !known.includes(element.dataset.ticket));
    return row ? row.dataset.ticket : null;
  }, before);
  return handle.jsonValue();
}

function cell(ticket, key) {
  return page.locator(`#positions-body tr[data-ticket='${ticket}'] td[data-key='${key}']`);
}

async function shownStop(ticket) {
  return Number((await cell(ticket, "stop_loss").textContent()).trim());
}

// The table writes prices with 5, 3 or 2 decimals by their size.
function assertSamePrice(shown, expected) {
  assert.ok(Math.abs(shown - expected) < 0.011 * Math.max(1, Math.abs(expected) / 1000), shown + " for " + expected);
}

// The chart's pixels drawn in `colour` ([red, green, blue]), counted on its canvases: a price line
// and its label on the price axis are painted in the line's colour, which nothing else there uses.
async function chartPixelsOf(colour) {
  return page.evaluate((wanted) => [...document.querySelectorAll("#chart canvas")].reduce((count, canvas) => {
    if (!canvas.width || !canvas.height) return count;
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    for (let index = 0; index < data.length; index += 4) {
      if (wanted.every((value, channel) => Math.abs(data[index + channel] - value) <= 6)) count += 1;
    }
    return count;
  }, 0), colour);
}

// Clicks "Analyser" and waits until the panel shows the reply.
async function analyseAgain() {
  await page.click("#analyze-button");
  await page.waitForFunction(() => document.getElementById("analysis-panel").getAttribute("aria-busy") === "false"
    && !document.getElementById("analysis-direction").hidden);
}

// Two frames drawn after everything the test did, so the chart has painted.
async function afterTwoFrames() {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

describe("trading on the simulator", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    commands = steps.recordCalls(page, ["place_order", "modify_position", "close_position", "execute_signal"]);
  });

  afterEach(() => session?.end());

  test("shows every position's result, Modifier and Fermer inside the table at the three window sizes", async () => {
    const symbol = await connect();
    const ticket = await openBuy(symbol, await buyStop());
    const row = `#positions-body tr[data-ticket='${ticket}']`;
    for (const [width, height] of [[1280, 800], [1536, 960], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      // Inside the table's visible area, without scrolling it, and the topmost element there.
      const hidden = await page.evaluate((selector) => {
        const view = document.getElementById("positions-view").getBoundingClientRect();
        const targets = [`${selector} td[data-key='profit']`, `${selector} button[data-action='edit']`,
          `${selector} button[data-action='close']`];
        return targets.filter((target) => {
          const box = document.querySelector(target).getBoundingClientRect();
          const inside = box.left >= view.left - 0.5 && box.right <= view.right + 0.5 && box.width > 0;
          const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return !inside || !document.querySelector(target).contains(top);
        });
      }, row);
      await page.screenshot({ path: new URL(`./artifacts/positions-${width}.png`, import.meta.url).pathname });
      assert.deepEqual(hidden, [], `at ${width}x${height}`);
    }
    await page.click(`${row} button[data-action='edit']`);
    await page.locator(`${row} td[data-key='stop_loss'] input`).waitFor();
    await assertNoError();
  });

  test("draws a position's entry, names the hovered bar, and loads older bars when dragged to its left edge", async () => {
    const symbol = await connect();
    const ticket = await openBuy(symbol, await buyStop());
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.levels) >= 2);
    await page.waitForFunction(() => / \u00b7 O\s[\d.]+ H\s[\d.]+ B\s[\d.]+ C\s[\d.]+$/.test(document.getElementById("chart-legend").textContent));
    assert.ok((await textOf("#chart-legend")).startsWith(symbol + " \u00b7 M5 \u00b7 O\u00a0"));
    const box = await page.locator("#chart").boundingBox();
    const before = Number(await page.locator("#chart").getAttribute("data-candles"));
    // A drag to the right shows earlier bars; at the first one, the chart asks for older ones.
    for (let drag = 0; drag < 4 && Number(await page.locator("#chart").getAttribute("data-candles")) <= before; drag += 1) {
      await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 12 });
      await page.mouse.up();
      await page.waitForTimeout(300);
    }
    await page.waitForFunction((count) => Number(document.getElementById("chart").dataset.candles) > count, before);
    // The next refresh keeps them.
    await page.waitForTimeout(3500);
    assert.ok(Number(await page.locator("#chart").getAttribute("data-candles")) > before);
    assert.ok(await page.locator(`#positions-body tr[data-ticket='${ticket}']`).isVisible());
    await page.screenshot({ path: new URL("./artifacts/chart-older-bars.png", import.meta.url).pathname });
    await assertNoError();
  });

  test("draws the analysed plan of the chart's symbol, entry, invalidation and targets, until an analysis without a direction", async () => {
    await connect();
    const symbol = await page.locator("#chart").getAttribute("data-symbol");
    // The program's plan when its analysis has a direction; the simulator's young history seldom
    // gives one, and then its reply is given a BUY plan at the chart's recent prices. Neither offers a
    // signal to execute, so that only the drawing is tried.
    const { close, low, high } = await page.evaluate(async (name) => {
      const bars = (await window.kelvoran.call("chart_bars", name, "M5", 0, 120)).candles.slice(-20);
      return { close: bars.at(-1).close, low: Math.min(...bars.map((bar) => bar.low)), high: Math.max(...bars.map((bar) => bar.high)) };
    }, symbol);
    const filled = { direction: "BUY", entry: close, stop_loss: low, take_profits: [high, high + (high - low) / 2], formatted: "" };
    const waiting = { direction: "ATTENDRE", entry: null, stop_loss: null, take_profits: [], formatted: "" };
    let waits = false;
    let plan = null;  // the plan the page was given
    await page.route("**/api/analyze", async (route) => {
      const reply = await (await route.fetch()).json();
      const directed = ["BUY", "SELL"].includes(reply.direction) && reply.entry > 0 && reply.stop_loss > 0;
      plan = { ...reply, ...(waits ? waiting : directed ? {} : filled), signal_token: "" };
      await route.fulfill({ json: plan });
    });
    const planColour = [0xa7, 0x8b, 0xfa];

    await analyseAgain();
    assert.match(await textOf("#analysis-direction"), new RegExp("^" + plan.direction + "\\b"));
    // No position: the lines drawn are the plan's entry, its invalidation and its targets.
    const levels = [plan.entry, plan.stop_loss, ...plan.take_profits].filter((level) => level > 0).length;
    assert.ok(levels >= 3, JSON.stringify(plan));
    await page.waitForFunction((count) => document.getElementById("chart").dataset.levels === String(count), levels);
    await afterTwoFrames();
    assert.ok(await chartPixelsOf(planColour) > 0, "the plan's lines are painted on the chart");
    await page.screenshot({ path: new URL("./artifacts/chart-plan.png", import.meta.url).pathname });

    waits = true;
    await analyseAgain();
    assert.match(await textOf("#analysis-direction"), /^ATTENDRE/);
    await page.waitForFunction(() => document.getElementById("chart").dataset.levels === "0");
    await afterTwoFrames();
    assert.equal(await chartPixelsOf(planColour), 0, "no line of the earlier plan stays painted");
    await assertNoError();
  });

  test("places an order with its stop from the ticket, after showing its risk", async () => {
    const symbol = await connect();
    assert.equal(await page.locator("#ticket-buy").getAttribute("aria-checked"), "true");
    // The ticket offers the smallest volume and says that a stop is required.
    await page.waitForFunction(() => document.getElementById("ticket-volume").value !== "");
    await waitForText("#ticket-blocked", "Un Hard Stop Loss est obligatoire avant l'ordre");
    await page.click("#ticket-send-button");
    await waitForText("#ticket-message", "Un Hard Stop Loss est obligatoire avant l'ordre");
    assert.deepEqual(commands, []);

    const stop = await buyStop();
    await page.fill("#ticket-stop", String(stop));
    // The stop's refusal goes with the stop typed.
    await waitForText("#ticket-message", "");
    await page.waitForFunction(() => Number(document.getElementById("ticket-risk").dataset.value) > 0);
    // The smallest volume is well within the limit per position: no warning, one confirmation.
    assert.ok(await page.locator("#ticket-risk-warning").isHidden());
    assert.match(await textOf("#ticket-risk"), /^Risque au stop: [\d\u202f]+,\d\d USD \([\d,]+\u00a0% de l'equite\)$/);
    assert.match(await textOf("#ticket-grid"), /^Lots: min [\d.]+ \u00b7 max [\d.]+ \u00b7 pas [\d.]+$/);

    await page.click("#ticket-send-button");
    const dialog = page.locator("#confirm-dialog");
    await dialog.waitFor({ state: "visible" });
    assert.match(await textOf("#confirm-title"), new RegExp("^Achat [\\d.]+ lot " + symbol.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + " \\?$"));
    assert.match(await textOf("#confirm-lines"), /Risque au stop: /);
    await page.click("#confirm-accept-button");
    const ticket = await waitForNewRow([]);
    assert.equal(commands.length, 1);
    const [operation, [side, sentSymbol, volume, stopLoss, takeProfit]] = commands[0];
    assert.deepEqual([operation, side, sentSymbol, stopLoss, takeProfit], ["place_order", "BUY", symbol, stop, 0]);
    assert.ok(volume > 0);
    assert.ok(await page.locator("#ticket-message").evaluate((element) => element.classList.contains("good")));
    assertSamePrice(await shownStop(ticket), stop);
    assert.equal(await textOf(`#positions-body tr[data-ticket='${ticket}'] td[data-key='side']`), "BUY");
    // The chart shows the position's stop as a price line.
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.levels) >= 1);
    await assertNoError();
  });

  test("asks a second confirmation before an order that risks more than the limit per position", async () => {
    const symbol = await connect();
    const prices = page.locator("#ticket-prices");
    const stop = Number((Number(await prices.getAttribute("data-entry")) * 0.9).toFixed(Number(await prices.getAttribute("data-digits"))));
    const { volume, limit } = await volumeAboveLimit(symbol, stop);
    const limitText = String(limit).replace(".", ",") + "\u00a0%";
    // The header shows the same limit.
    await page.waitForFunction((wanted) => document.getElementById("risk-summary").textContent.startsWith(wanted), "RISQUE " + limit + "%");

    await page.fill("#ticket-volume", String(volume));
    await page.fill("#ticket-stop", String(stop));
    const warning = page.locator("#ticket-risk-warning");
    await warning.waitFor({ state: "visible" });
    const shown = await textOf("#ticket-risk-warning");
    const [, riskPercent] = new RegExp("^Risque ([\\d,]+)\u00a0% au stop, au-dessus de la limite de " + limitText + " par position$").exec(shown) ?? [];
    assert.ok(riskPercent, shown);
    assert.ok(Number(riskPercent.replace(",", ".")) > 2 * limit, shown);
    const { bad, shown: [warningColour] } = await colours(["#ticket-risk-warning"]);
    assert.equal(warningColour, bad);

    const dialog = page.locator("#confirm-dialog");
    async function sendToLimitQuestion() {
      await page.click("#ticket-send-button");
      await dialog.waitFor({ state: "visible" });
      assert.match(await textOf("#confirm-title"), /^Achat /);
      await page.click("#confirm-accept-button");
      await waitForText("#confirm-title", LIMIT_QUESTION);
      await dialog.waitFor({ state: "visible" });
    }
    async function assertCancelled() {
      await dialog.waitFor({ state: "hidden" });
      await waitForText("#ticket-message", "Ordre annule");
      assert.deepEqual(commands, []);
    }

    // A no to the usual question asks nothing more.
    await page.click("#ticket-send-button");
    await dialog.waitFor({ state: "visible" });
    await page.click("#confirm-cancel-button");
    await assertCancelled();

    await sendToLimitQuestion();
    assert.equal(await textOf("#confirm-accept-button"), "Envoyer malgre le risque");
    assert.match(await textOf("#confirm-lines"), new RegExp("pour une limite de " + limitText + " par position"));
    await page.click("#confirm-cancel-button");
    await assertCancelled();
    assert.deepEqual(await positionTickets(), []);

    await sendToLimitQuestion();
    await page.click("#confirm-accept-button");
    await waitForNewRow([]);
    assert.equal(commands.length, 1);
    const [operation, [side, sentSymbol, sentVolume, stopLoss, takeProfit]] = commands[0];
    assert.deepEqual([operation, side, sentSymbol, stopLoss, takeProfit], ["place_order", "BUY", symbol, stop, 0]);
    assert.ok(Math.abs(sentVolume - volume) < 1e-9, sentVolume + " sent for " + volume);
    await assertNoError();
  });

  test("moves a position's stop in place", async () => {
    const symbol = await connect();
    const stop = await buyStop();
    const ticket = await openBuy(symbol, stop);
    const moved = Number((stop * 1.002).toFixed(Number(await page.locator("#ticket-prices").getAttribute("data-digits"))));

    await page.click(`#positions-body tr[data-ticket='${ticket}'] button[data-action='edit']`);
    const field = cell(ticket, "stop_loss").locator("input");
    assertSamePrice(Number(await field.inputValue()), stop);
    await field.fill(String(moved));
    await field.press("Enter");
    await page.waitForFunction(
      ([row, wanted]) => {
        const shown = document.querySelector(`#positions-body tr[data-ticket='${row}'] td[data-key='stop_loss']`);
        return !shown.querySelector("input") && Math.abs(Number(shown.textContent) - wanted) < wanted * 1e-4;
      },
      [ticket, moved],
    );
    assert.deepEqual(steps.sentArguments(commands, "modify_position"), [[Number(ticket), moved, 0]]);
    assert.ok(await page.locator("#positions-message").evaluate((element) => element.classList.contains("good")));
    await assertNoError();
  });

  test("refuses to remove a position's stop before sending anything", async () => {
    const symbol = await connect();
    const stop = await buyStop();
    const ticket = await openBuy(symbol, stop);

    await page.click(`#positions-body tr[data-ticket='${ticket}'] button[data-action='edit']`);
    for (const removal of ["", "0"]) {
      await cell(ticket, "stop_loss").locator("input").fill(removal);
      await page.click(`#positions-body tr[data-ticket='${ticket}'] button[data-action='save']`);
      await waitForText("#positions-message", STOP_REMOVAL_REFUSED);
      assert.ok(await cell(ticket, "stop_loss").locator("input").evaluate((input) => input.classList.contains("invalid")));
    }
    assert.deepEqual(steps.sentArguments(commands, "modify_position"), []);
    await page.click(`#positions-body tr[data-ticket='${ticket}'] button[data-action='cancel']`);
    assertSamePrice(await shownStop(ticket), stop);
    // The program holds the stop too.
    const held = await page.evaluate(async (row) => {
      const reply = await window.kelvoran.call("live_metrics");
      return reply.positions.find((position) => String(position.ticket) === row)?.stop_loss;
    }, ticket);
    assertSamePrice(held, stop);
  });

  test("closes a position only once confirmed, and the day's history shows it", async () => {
    const symbol = await connect();
    const ticket = await openBuy(symbol, await buyStop());
    const closeButton = `#positions-body tr[data-ticket='${ticket}'] button[data-action='close']`;
    const dialog = page.locator("#confirm-dialog");

    await page.click(closeButton);
    await dialog.waitFor({ state: "visible" });
    assert.equal(await textOf("#confirm-title"), "Fermer la position " + ticket + " ?");
    await page.click("#confirm-cancel-button");
    await dialog.waitFor({ state: "hidden" });
    assert.deepEqual(steps.sentArguments(commands, "close_position"), []);
    assert.ok((await positionTickets()).includes(ticket));

    await page.click(closeButton);
    await page.click("#confirm-accept-button");
    await page.locator(`#positions-body tr[data-ticket='${ticket}']`).waitFor({ state: "detached" });
    assert.deepEqual(steps.sentArguments(commands, "close_position"), [[Number(ticket)]]);

    await page.click("#history-tab");
    const row = page.locator(`#history-body tr[data-ticket='${ticket}']`);
    await row.waitFor();
    const cells = await row.locator("td").allTextContents();
    assert.deepEqual(cells.slice(0, 3), [ticket, symbol, "BUY"]);
    assert.match(cells[7], /^[+-]?[\d\u202f]+,\d\d$/);
    assert.equal(cells[8], "Cloture manuelle");  // closed by the user, through the program
    assert.match(await textOf("#history-summary"), /^1 trade cloture \u00b7 resultat [+-]?[\d\u202f]+,\d\d USD$/);
    assert.equal(await textOf("#history-count"), "1");
    // The chart marks the trade's entry and exit.
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.markers) >= 2);
    await assertNoError();
  });
});
