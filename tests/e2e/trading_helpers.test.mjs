// The trading helpers against the real program on the built-in simulator: the order ticket sized
// from risk, "Executer" offered only when the program's dry run passes and sending the order its
// dialog showed, a partial close from the close dialog, and "Tout fermer" with AUTO switched off
// first. Every test starts its own program and browser; screenshots go to artifacts/.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 300000;  // a bound on a stuck test (a signal search included), never a measure of speed
const SIGNAL_SEARCH_SECONDS = 120;  // how long a test looks for an executable signal, about a second a look
const ARTIFACTS = path.join(path.dirname(new URL(import.meta.url).pathname), "artifacts");
const WRONG_SIDE = "Le stop d'un achat doit etre sous le prix d'entree";
const SPIKE_SYMBOL = /^(Boom|Crash) /;

let session;
let program;
let page;
let commands;  // the commands the page sent, in order: [operation, arguments, reply]

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);
const bridge = (operation, ...args) => page.evaluate(([name, values]) => window.kelvoran.call(name, ...values), [operation, args]);

async function shot(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + ".png") });
}

async function connect() {
  await steps.connectThroughForm(page, program.address);
  await page.waitForFunction(() => Number(document.getElementById("ticket-prices").dataset.entry) > 0);
  return page.inputValue("#ticket-symbol");
}

async function entryAndDigits() {
  const prices = page.locator("#ticket-prices");
  return { entry: Number(await prices.getAttribute("data-entry")), digits: Number(await prices.getAttribute("data-digits")) };
}

function row(ticket) {
  return page.locator(`#positions-body tr[data-ticket='${ticket}']`);
}

async function positionTickets() {
  return page.locator("#positions-body tr[data-ticket]").evaluateAll((rows) => rows.map((element) => element.dataset.ticket));
}

// Opens a BUY of `minimums` times the smallest volume on `symbol`, 1 % stop, through the bridge as
// a set-up, and resolves with its ticket once the table shows it.
async function openBuy(symbol, minimums = 1) {
  const before = await positionTickets();
  const reply = await page.evaluate(async ([name, count]) => {
    const quote = await window.kelvoran.call("order_ticket_quote", name, "BUY", 0, 0);
    const stop = Number((quote.entry * 0.99).toFixed(quote.digits));
    return window.kelvoran.call("place_order", "BUY", quote.symbol, Number((quote.volume_min * count).toFixed(8)), stop, 0);
  }, [symbol, minimums]);
  assert.equal(reply.ok, true, "set-up order: " + JSON.stringify(reply));
  const handle = await page.waitForFunction((known) => {
    const found = [...document.querySelectorAll("#positions-body tr[data-ticket]")].find((element) => !known.includes(element.dataset.ticket));
    return found ? found.dataset.ticket : null;
  }, before);
  return handle.jsonValue();
}

// The dry run of `symbol`'s analysis now, through the bridge (a set-up step, not the page's).
async function dryRunOf(symbol) {
  return page.evaluate(async (name) => {
    const analysis = await window.kelvoran.call("analyze", name);
    return window.kelvoran.call("execute_signal_preview", name, analysis.direction, analysis.signal_token);
  }, symbol);
}

// A symbol whose analysis shows an executable signal now; with `passing`, one whose dry run passes
// too, or else a Boom or Crash one that only their switch refuses. The simulator's markets give
// several at any time once their history is loaded.
async function executableSymbol({ passing = false } = {}) {
  // The markets move with the clock: at some minutes none passes, and a later one gives some.
  for (let attempt = 0; attempt < SIGNAL_SEARCH_SECONDS; attempt += 1) {
    const rows = await bridge("scan", "");
    const symbols = rows.filter((entry) => (entry.direction === "BUY" || entry.direction === "SELL") && entry.confidence >= 85)
      .map((entry) => entry.symbol);
    if (!passing && symbols.length) return symbols[0];
    let spike = null;
    for (const symbol of symbols) {
      const check = await dryRunOf(symbol);
      if (check.ok) return symbol;
      if (SPIKE_SYMBOL.test(symbol) && /^AUTO Boom\/Crash desactive/.test(check.message)) spike ??= symbol;
    }
    if (spike) return spike;
    await page.waitForTimeout(1000);
  }
  throw new Error("no executable signal on the simulator");
}

// Shows `symbol` on the chart and the ticket, and analyses it afresh.
async function showSymbol(symbol) {
  if ((await page.inputValue("#ticket-symbol")) !== symbol) await page.selectOption("#ticket-symbol", symbol);
  await waitForText("#analysis-symbol", symbol);
  await page.locator("#analyze-button:not([disabled])").waitFor();
  await page.click("#analyze-button");
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

describe("trading helpers on the simulator", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    commands = steps.recordCalls(page, ["place_order", "close_position", "execute_signal", "execute_signal_preview", "toggle_auto_trade"]);
  });

  afterEach(() => session?.end());

  test("sizes the ticket from risk with the program's own volume, and a fixed stop clears its error", async () => {
    const symbol = await connect();
    const { entry, digits } = await entryAndDigits();
    // A stop on the wrong side, sent: the program's refusal shows, and goes once the stop is fixed.
    await page.fill("#ticket-stop", String(Number((entry * 1.01).toFixed(digits))));
    await page.click("#ticket-send-button");
    await waitForText("#ticket-message", WRONG_SIDE);
    const stop = Number((entry * 0.99).toFixed(digits));
    await page.fill("#ticket-stop", String(stop));
    await waitForText("#ticket-message", "");

    await page.click("#ticket-sizing-risk");
    assert.ok(await page.locator("#ticket-volume").isHidden());
    // The percent starts at the risk per position the header shows.
    await page.waitForFunction(() => document.getElementById("ticket-risk-percent").value !== "");
    const percent = Number(await page.inputValue("#ticket-risk-percent"));
    assert.ok((await textOf("#risk-summary")).startsWith("RISQUE " + percent + "%"), await textOf("#risk-summary"));
    await page.fill("#ticket-risk-percent", String(percent / 2));
    const sized = page.locator("#ticket-sized");
    await page.waitForFunction((wanted) => {
      const line = document.getElementById("ticket-sized");
      return line.dataset.volume !== "" && line.textContent.includes(wanted);
    }, String(percent / 2).replace(".", ","));
    const shown = Number(await sized.getAttribute("data-volume"));
    const quote = await bridge("order_ticket_quote", symbol, "BUY", 0, stop, percent / 2);
    assert.equal(shown, quote.volume, "the program's sizing");
    assert.ok(quote.risk_percent <= percent / 2 + 1e-9);
    assert.match(await textOf("#ticket-prices"), /\u00b7 Spread [\d.]+$/);
    assert.match(await textOf("#ticket-risk"), /^Risque au stop: [\d\u202f]+,\d\d USD \([\d,]+\u00a0% de l'equite\)$/);
    await shot("ticket-risk-sizing");

    // The send asks a fresh quote: the market may have moved the volume since; the dialog shows the
    // one that goes.
    await page.click("#ticket-send-button");
    await page.locator("#confirm-dialog").waitFor({ state: "visible" });
    const asked = Number(/ ([\d.]+) lot /.exec(await textOf("#confirm-title"))[1]);
    await page.click("#confirm-accept-button");
    await page.locator("#positions-body tr[data-ticket]").first().waitFor();
    const [[operation, [side, sentSymbol, volume, stopLoss]]] = commands.filter(([name]) => name === "place_order");
    assert.deepEqual([operation, side, sentSymbol, stopLoss], ["place_order", "BUY", quote.symbol, stop]);
    assert.ok(Math.abs(volume - asked) < 1e-9, volume + " sent for " + asked);
    await steps.assertNoError(page);
  });

  test("offers Executer only when the dry run passes, and sends the order its dialog showed", async () => {
    await connect();
    let symbol = await executableSymbol({ passing: true });
    const check = page.locator("#execution-check");
    const button = page.locator("#execute-button");
    if (SPIKE_SYMBOL.test(symbol)) {
      // The refusal met after confirming until now: shown before, and no button.
      await showSymbol(symbol);
      await waitForText("#execution-check", "Execution indisponible: AUTO Boom/Crash desactive pour le moment: executez uniquement en ordre manuel");
      assert.ok(await button.isHidden());
      assert.equal((await bridge("update_risk_settings", { auto_disable_boom_crash: false })).ok, true);
    }
    const dialog = page.locator("#confirm-dialog");
    // The dry run runs again as the dialog opens. The market goes on meanwhile: a new M1 candle may
    // take the signal away (refused, or analysed anew), and another executable one is looked for.
    for (let attempt = 1; ; attempt += 1) {
      await showSymbol(symbol);
      await button.waitFor({ state: "visible" });
      assert.ok(await check.isHidden());
      await button.click();
      const opened = await dialog.waitFor({ state: "visible", timeout: 10000 }).then(() => true, () => false);
      if (opened) break;
      assert.ok(attempt < 3, "no dialog after three signals: " + (await textOf("#execution-check")));
      symbol = await executableSymbol({ passing: true });
      if (SPIKE_SYMBOL.test(symbol)) await bridge("update_risk_settings", { auto_disable_boom_crash: false });
    }
    const lines = await page.locator("#confirm-lines li").allTextContents();
    await shot("execute-dialog");
    await page.click("#confirm-accept-button");
    await page.locator("#positions-body tr[data-ticket]").first().waitFor();

    // The dialog showed the dry run run as it opened; the order went with execution's levels.
    const previews = commands.filter(([name, , reply]) => name === "execute_signal_preview" && reply?.ok);
    assert.ok(previews.length >= 2, "a dry run for the analysis and one as the dialog opened");
    const preview = previews.at(-1)[2];
    const [, , sent] = commands.find(([name]) => name === "execute_signal");
    assert.equal(sent.ok, true, JSON.stringify(sent));
    const at = (value) => value.toFixed(preview.digits);
    assert.equal(lines[1], "Entree " + at(preview.entry) + " \u00b7 Stop " + at(preview.stop_loss) + " \u00b7 Objectif " + at(preview.take_profit));
    assert.match(lines[2], new RegExp("^Volume " + String(preview.volume).replace(".", "\\.") + " lot \u00b7 risque au stop "));
    const position = (await bridge("live_metrics")).positions.find((entry) => entry.ticket === sent.ticket);
    assert.deepEqual([position.stop_loss, position.take_profit, position.volume], [sent.stop_loss, sent.take_profit, sent.volume]);
    if (sent.entry === preview.entry) {
      assert.deepEqual([sent.stop_loss, sent.take_profit, sent.volume], [preview.stop_loss, preview.take_profit, preview.volume]);
    } else {
      // The market moved between the question and the send: the page says what went.
      assert.match(await textOf("#analysis-message"), /Prix actualise a l'envoi: /);
    }

    // The limit of automatic positions is reached now: the next executable signal is refused
    // before anything is offered.
    symbol = await executableSymbol();
    await showSymbol(symbol);
    await page.waitForFunction(() => document.getElementById("execution-check").dataset.refused === "true");
    const refusal = commands.filter(([name]) => name === "execute_signal_preview").at(-1)[2];
    assert.equal(refusal.ok, false);
    assert.equal(await textOf("#execution-check"), "Execution indisponible: " + refusal.message);
    assert.ok(await button.isHidden());
    await shot("execute-refused");
    assert.equal(commands.filter(([name]) => name === "execute_signal").length, 1);
    await steps.assertNoError(page);
  });

  test("closes part of a position from the close dialog, on the broker's grid", async () => {
    const symbol = await connect();
    const ticket = await openBuy(symbol, 3);
    const held = Number(await row(ticket).locator("td[data-key='volume']").textContent());
    const part = Number((held / 3).toFixed(8));

    await row(ticket).locator("button[data-action='close']").click();
    await page.locator("#confirm-dialog").waitFor({ state: "visible" });
    assert.equal(await page.inputValue("#confirm-field-input"), String(held));
    assert.match((await page.locator("#confirm-lines li").allTextContents()).at(-1), /^Lots: min [\d.]+ \u00b7 pas [\d.]+/);
    // More than the position cannot be accepted.
    await page.fill("#confirm-field-input", String(held * 2));
    await waitForText("#confirm-field-note", "Volume de fermeture invalide");
    assert.ok(await page.locator("#confirm-accept-button").isDisabled());
    await page.fill("#confirm-field-input", String(part));
    await page.locator("#confirm-field-note").filter({ hasText: "Fermeture partielle: " }).waitFor();
    await shot("partial-close-dialog");
    await page.click("#confirm-accept-button");

    const rest = Number((held - part).toFixed(8));
    await page.waitForFunction(([wanted, volume]) => {
      const cell = document.querySelector(`#positions-body tr[data-ticket='${wanted}'] td[data-key='volume']`);
      return cell && Math.abs(Number(cell.textContent) - volume) < 1e-9;
    }, [ticket, rest]);
    assert.deepEqual(steps.sentArguments(commands, "close_position"), [[Number(ticket), part]]);
    assert.match(await textOf("#positions-message"), new RegExp("^Fermeture partielle #" + ticket + " confirmee"));
    await steps.assertNoError(page);
  });

  test("closes one symbol's positions, then all, after one question, with AUTO off first", async () => {
    const symbol = await connect();
    const other = (await page.locator("#ticket-symbol option").evaluateAll((options) => options.map((option) => option.value)))
      .find((name) => name && name !== symbol && !SPIKE_SYMBOL.test(name));
    const first = await openBuy(symbol);
    const second = await openBuy(symbol);
    const kept = await openBuy(other);

    await page.selectOption("#close-all-scope", symbol);
    await page.click("#close-all-button");
    await page.locator("#confirm-dialog").waitFor({ state: "visible" });
    assert.equal(await textOf("#confirm-title"), "Fermer les positions " + symbol + " (2 positions) ?");
    const listed = await page.locator("#confirm-lines li").allTextContents();
    assert.deepEqual(listed.map((line) => line.split(" ")[0]).sort(), ["#" + first, "#" + second].sort());
    assert.ok(await page.locator("#confirm-option").isHidden(), "AUTO is off: nothing to offer");
    await page.click("#confirm-accept-button");
    await waitForText("#positions-message", "Tout fermer: 2 fermees sur 2");
    await row(first).waitFor({ state: "detached" });
    await row(second).waitFor({ state: "detached" });
    assert.deepEqual(await positionTickets(), [kept]);

    // With AUTO on, the question offers to switch it off first, and it is off before any close.
    await page.click("#auto-switch");
    await page.waitForFunction(() => document.getElementById("auto-switch").getAttribute("aria-checked") === "true");
    commands.length = 0;  // only what the close-all sends
    await page.selectOption("#close-all-scope", "");
    await page.click("#close-all-button");
    await page.locator("#confirm-option").waitFor({ state: "visible" });
    assert.ok(await page.locator("#confirm-option-input").isChecked());
    // The cycle, switched on, may have opened a position of its own meanwhile: the list says.
    const all = (await page.locator("#confirm-lines li").allTextContents())
      .map((line) => /^#(\d+) /.exec(line)).filter(Boolean).map((match) => match[1]);
    assert.ok(all.includes(kept), JSON.stringify(all));
    await shot("close-all-dialog");
    await page.click("#confirm-accept-button");
    await waitForText("#positions-message",
      all.length === 1 ? "Tout fermer: 1 fermee sur 1" : `Tout fermer: ${all.length} fermees sur ${all.length}`);
    await row(kept).waitFor({ state: "detached" });
    assert.deepEqual(commands.map(([name, args]) => [name, args]),
      [["toggle_auto_trade", [false]], ...all.map((ticket) => ["close_position", [Number(ticket)]])]);
    await page.waitForFunction(() => document.getElementById("auto-switch").getAttribute("aria-checked") === "false");
    await steps.assertNoError(page);
  });
});
