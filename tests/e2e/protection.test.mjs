// The protection view against the real program on the built-in simulator: a position the
// terminal's own user opens without a stop gets its emergency stop from the protection pass, shown
// in the positions table with its label and in the log; the early-exit report panel shows the
// program's report, and a report with trades as the page would receive it. Every test starts its
// own program and browser, and opens the positions it needs itself.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const NO_TRADE_YET = "Aucun trade simule termine pour le moment.";

let session;
let program;
let page;
let reportCalls;

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);

const assertNoError = () => steps.assertNoError(page);

const connect = () => steps.connectThroughForm(page, program.address);

// The early-exit panel's facts as { label: text }.
async function reportFacts() {
  return page.locator("#early-exit-facts").evaluate((list) => {
    const terms = [...list.querySelectorAll("dt")];
    return Object.fromEntries(terms.map((term) => [term.textContent, term.nextElementSibling.textContent]));
  });
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

describe("protection on the simulator", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    reportCalls = 0;
    page.on("request", (request) => {
      if (request.url().endsWith("/api/simulation_report")) reportCalls += 1;
    });
  });

  afterEach(() => session?.end());

  test("gives a position opened without a stop by the terminal's user its emergency stop", async () => {
    await connect();
    await page.locator("#simulator-panel").waitFor({ state: "visible" });
    await page.fill("#simulator-symbol", "Step Index");
    await page.selectOption("#simulator-side", "BUY");
    await page.fill("#simulator-volume", "0,5");
    await page.fill("#simulator-sl", "");
    await page.click("#simulator-open-button");
    await page.waitForFunction(() =>
      document.getElementById("simulator-message").textContent.startsWith("Position manuelle ouverte"));
    const [, ticket] = /ticket (\d+)$/.exec(await textOf("#simulator-message"));
    const row = `#positions-body tr[data-ticket='${ticket}']`;
    await page.locator(row).waitFor();

    // The stop appears, then its label beside it. Whether the table saw the position without a stop
    // first (and lit the change) depends on which comes first, the page's poll or the protection
    // pass, so the highlight itself is left to the unit tests of the table's model.
    await page.waitForFunction((selector) => {
      const cell = document.querySelector(selector + " td[data-key='stop_loss']");
      return cell.textContent.trim() !== "--";
    }, row);
    await waitForText(row + " td[data-key='protection']", "SL urgence");
    const shown = await page.evaluate((selector) => ({
      stop: Number(document.querySelector(selector + " td[data-key='stop_loss']").textContent),
      current: Number(document.querySelector(selector + " td[data-key='current']").textContent),
      title: document.querySelector(selector + " td[data-key='protection']").title,
    }), row);
    assert.ok(shown.stop > 0 && shown.stop < shown.current, JSON.stringify(shown));
    const [, placed] = new RegExp("^SL urgence place a (\\S+) sur Step Index #" + ticket + "$").exec(shown.title);

    // The log shows the same event as a protection line.
    const line = page.locator("#log li.protection-stop", { hasText: "#" + ticket });
    await line.first().waitFor();
    assert.equal((await line.first().locator(".log-text").textContent()).trim(), shown.title);
    assert.match(await line.first().locator("time").textContent(), /^\d\d:\d\d:\d\d$/);
    // The program holds the stop the message names.
    const held = await page.evaluate(async (wanted) => {
      const reply = await window.kelvoran.call("live_metrics");
      return reply.positions.find((position) => String(position.ticket) === wanted)?.stop_loss;
    }, ticket);
    assert.equal(held, Number(placed));
    await assertNoError();
  });

  test("shows the early-exit report, read again on demand", async () => {
    await page.goto(program.address);
    await page.locator("#connection-message").filter({ hasText: "Configurez" }).waitFor();
    assert.ok(await page.locator("#early-exit-refresh").isDisabled());
    await waitForText("#early-exit-message", "Connectez un compte pour lire le rapport.");
    await page.fill("#connection-password", steps.PASSWORD);
    await page.click("#connect-button");

    await waitForText("#early-exit-message", NO_TRADE_YET);
    const facts = await reportFacts();
    assert.equal(facts["Sorties detectees"], "0");
    assert.equal(facts["Stops evites"], "0");
    assert.equal(facts["Taux de reussite"], "--");
    assert.equal(facts["Impact"], "0,00");
    assert.match(await textOf("#early-exit-note"), /^Taux de reussite: part des trades dont la sortie simulee fait mieux/);
    assert.ok(await page.locator("#early-exit-trades").isHidden());

    // A report with finished trades, as the program words it, drawn on demand.
    await page.route("**/api/simulation_report", (route) => route.fulfill({
      contentType: "application/json",
      body: JSON.stringify({
        ok: true,
        report: {
          enabled: true, detected_exits: 2, actual_loss: 10, simulated_loss: 2, saved_amount: 8, avoided_stops: 1,
          premature_exits: 1, impact: 8, actual_result: -10, simulated_result: -2, message: "Rapport de simulation actualise.",
          trades: [
            { position_id: 11, actual_result: -40, simulated_result: -12, actual_exit_reason: "HARD_STOP_LOSS",
              simulated_exit_reason: "EARLY_EXIT", initial_stop_avoided: true, too_early: false, amount_saved: 28 },
            { position_id: 12, actual_result: 30, simulated_result: 10, actual_exit_reason: "TAKE_PROFIT",
              simulated_exit_reason: "EARLY_EXIT", initial_stop_avoided: false, too_early: true, amount_saved: -20 },
          ],
        },
      }),
    }));
    const before = reportCalls;
    await page.click("#early-exit-refresh");
    await waitForText("#early-exit-message", "Rapport de simulation actualise.");
    assert.equal(reportCalls, before + 1);
    const shown = await reportFacts();
    assert.equal(shown["Sorties detectees"], "2");
    assert.equal(shown["Taux de reussite"], "50,00\u00a0% (1/2)");
    assert.equal(shown["Montant economise"], "+8,00");
    const rows = await page.locator("#early-exit-body tr").evaluateAll((items) =>
      items.map((item) => [...item.children].map((cell) => cell.textContent)));
    assert.deepEqual(rows.map((cells) => [cells[0], cells[5]]), [["12", "trop tot"], ["11", "stop evite"]]);

    await page.unroute("**/api/simulation_report");
    await page.route("**/api/simulation_report", (route) => route.fulfill({
      contentType: "application/json", body: JSON.stringify({ ok: false, message: "Rapport simulation indisponible: essai" }),
    }));
    await page.click("#early-exit-refresh");
    await waitForText("#early-exit-message", "Rapport simulation indisponible: essai");
    assert.ok(await page.locator("#early-exit-message").evaluate((element) => element.classList.contains("bad")));
    await assertNoError();
  });
});
