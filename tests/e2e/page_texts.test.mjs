// What the page says, against the real program on the built-in simulator: its favicon and the
// connection form's note on the simulator, the header when the program stops answering, a refused
// risk value beside its field, the journal's filter by kind and its CSV export, and a position the
// simulator closed at its stop. Every test starts its own program and browser.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const CLOCK_TIME = /^\d\d:\d\d:\d\d$/;

let session;
let page;

beforeEach(async () => {
  session = await startSession();
  page = session.page;
});

afterEach(async () => {
  await session.end();
});

async function connect() {
  await steps.connectThroughForm(page, session.program.address);
  await page.waitForFunction(() => Number(document.getElementById("metric-balance").dataset.value) > 0);
}

// The journal's lines, read at once (a poll may add some between two reads): { kind, time, text,
// bad, hidden }.
async function journalLines() {
  return page.locator("#log li").evaluateAll((items) => items.map((item) => ({
    kind: item.dataset.kind,
    time: item.querySelector("time").textContent,
    text: item.querySelector(".log-text").textContent,
    bad: item.classList.contains("bad"),
    hidden: item.hidden,
  })));
}

describe("page texts", { timeout: TEST_TIMEOUT_MS }, () => {
  it("serves its favicon, and the connection form says what the built-in simulator accepts only while it is chosen", async () => {
    const address = session.program.address;
    await page.goto(address);
    await page.locator("#connection-message").filter({ hasText: "Configurez" }).waitFor();
    const icon = await page.request.get(new URL(await page.locator("link[rel=icon]").getAttribute("href"), page.url()).href);
    assert.equal(icon.status(), 200);
    assert.match(icon.headers()["content-type"], /^image\/svg\+xml/);
    const note = page.locator("#connection-simulator-note");
    assert.ok(await note.isVisible());
    assert.match(await note.textContent(), /^Simulateur integre: serveur\s+Kelvoran-Demo/);
    await page.fill("#connection-terminal-path", "/opt/mt5/terminal64.exe");
    await note.waitFor({ state: "hidden" });
    await page.fill("#connection-terminal-path", "simulator");
    await note.waitFor({ state: "visible" });
  });

  it("greys the header and the account figures while the program cannot be reached, and recovers", async () => {
    await connect();
    await steps.waitForText(page, "#bridge-state", "Application connectee");
    // Every call gets no answer, as when the program stopped or crashed.
    await page.route("**/api/**", (route) => route.abort("connectionrefused"));
    await steps.waitForText(page, "#bridge-state", "Application injoignable");
    assert.ok(await page.locator("body").evaluate((body) => body.classList.contains("unreachable")));
    const balance = page.locator("#metric-balance");
    assert.equal(await balance.evaluate((element) => getComputedStyle(element).opacity), "0.5");
    assert.match(await steps.textOf(page, "#error-text"), /^Application injoignable: le programme ne repond plus/);
    await page.screenshot({ path: new URL("./artifacts/page-texts-unreachable.png", import.meta.url).pathname });

    await page.unroute("**/api/**");
    await steps.waitForText(page, "#bridge-state", "Application connectee");
    assert.ok(!(await page.locator("body").evaluate((body) => body.classList.contains("unreachable"))));
    await page.locator("#error-banner").waitFor({ state: "hidden" });
  });

  it("shows a refused risk value beside its field in the field's name, reads a decimal comma, and says what the program adjusted", async () => {
    await connect();
    await page.locator("#risk-facts").waitFor({ state: "visible" });
    await page.fill("#risk-max_risk_percent", "0,05");
    await page.click("#risk-save-button");
    const error = page.locator("#risk-error-max_risk_percent");
    await error.waitFor({ state: "visible" });
    // Under the field's label, the reason; the form and the journal name the field.
    assert.equal(await error.textContent(), "La valeur doit etre comprise entre 0,1 et 1\u202f000\u202f000");
    assert.ok(await page.locator("#risk-max_risk_percent").evaluate((input) => input.classList.contains("invalid")));
    assert.equal(await steps.textOf(page, "#risk-message"), "Reglage refuse: voir \u00ab\u00a0Risque par position (%)\u00a0\u00bb");
    const journal = await page.locator("#log li.bad .log-text").allTextContents();
    assert.ok(journal.includes("Reglages refuses: Risque par position (%): la valeur doit etre comprise entre 0,1 et 1\u202f000\u202f000"),
      JSON.stringify(journal));
    // Typing again clears it.
    await page.fill("#risk-max_risk_percent", "1,5");
    assert.ok(await error.isHidden());

    // A comma is a decimal point; raising the risk above the global budget raises the budget too.
    await page.fill("#risk-max_risk_percent", "25,5");
    await page.click("#risk-save-button");
    await page.locator("#risk-message.good").waitFor();
    assert.match(await steps.textOf(page, "#risk-message"), /Ajuste par le programme: Budget de risque global \(%\) 25,5$/);
    assert.equal(await page.inputValue("#risk-max_risk_percent"), "25.5");
    assert.equal(await page.inputValue("#risk-max_aggregate_open_risk_percent"), "25.5");
    assert.equal(await steps.textOf(page, "#risk-note-max_risk_percent"), "Au-dela de 20\u00a0%: les entrees automatiques seront refusees");
    await page.screenshot({ path: new URL("./artifacts/page-texts-risk.png", import.meta.url).pathname });
  });

  it("gives every journal line its time, filters the lines by kind, and exports the session as CSV", async () => {
    await connect();
    await page.click("#auto-switch");
    await page.waitForFunction(() => document.querySelector("#log li[data-kind='automatic_state']"));
    await page.fill("#risk-max_risk_percent", "abc");
    await page.click("#risk-save-button");
    await page.locator("#risk-error-max_risk_percent").waitFor({ state: "visible" });

    const all = await journalLines();
    assert.ok(all.length >= 3, JSON.stringify(all));
    for (const line of all) assert.match(line.time, CLOCK_TIME, line.text);

    const cases = [
      ["automatic", (line) => line.kind === "automatic_state"],
      ["errors", (line) => line.bad],
      ["orders", (line) => line.kind === "order"],
    ];
    for (const [filter, belongs] of cases) {
      await page.selectOption("#log-filter", filter);
      for (const line of await journalLines()) assert.equal(line.hidden, !belongs(line), filter + ": " + JSON.stringify(line));
    }
    await page.selectOption("#log-filter", "errors");
    const errors = (await journalLines()).filter((line) => !line.hidden);
    assert.ok(errors.some((line) => line.text.startsWith("Reglages refuses: Risque par position (%): nombre attendu")), JSON.stringify(errors));
    await page.screenshot({ path: new URL("./artifacts/page-texts-journal-errors.png", import.meta.url).pathname });
    await page.selectOption("#log-filter", "all");

    const download = page.waitForEvent("download");
    await page.click("#log-export");
    const file = await download;
    assert.match(file.suggestedFilename(), /^journal-kelvoran-\d{8}-\d{6}\.csv$/);
    const chunks = await (await file.createReadStream()).toArray();
    const rows = Buffer.concat(chunks).toString("utf8").trimEnd().split("\r\n");
    assert.equal(rows[0], '"heure","type","message","codes"');
    // The session's every line so far, the filter aside, each with its date and time.
    assert.ok(rows.length - 1 >= all.length, rows.length + " rows for " + all.length + " lines");
    for (const row of rows.slice(1)) assert.match(row, /^"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d","[A-Za-z]+",/);
    assert.ok(rows.some((row) => row.includes('"AUTO","AUTO: AUTO TRADE actif')), rows.join("\n"));
  });

  it("announces a position the simulator closed at its stop, with how and the result", { timeout: 300000 }, async () => {
    await connect();
    // A fast symbol, a BUY and a SELL, each with a stop close to the price: whichever way the walk
    // goes, one of them is stopped out soon. Only a position the table showed is announced, so a
    // stop so close that it was hit before the table could show it is tried again a little wider.
    const open = (side, distance) => page.evaluate(async ([name, direction, away]) => {
      const quote = await window.kelvoran.call("order_ticket_quote", name, direction, 0, 0);
      const stop = direction === "BUY" ? quote.bid * (1 - away) : quote.ask * (1 + away);
      const reply = await window.kelvoran.call("place_order", direction, quote.symbol, quote.volume_min,
        Number(stop.toFixed(quote.digits)), 0);
      return reply.ok ? String(reply.ticket) : null;
    }, ["Volatility 100 (1s) Index", side, distance]);
    const placed = [];
    for (const side of ["BUY", "SELL"]) {
      for (let distance = 0.00005; distance < 0.02 && !placed.some((entry) => entry.side === side); distance *= 1.5) {
        const ticket = await open(side, distance);
        if (ticket === null) continue;
        const shown = await page.locator(`#positions-body tr[data-ticket='${ticket}']`).waitFor({ timeout: 3000 })
          .then(() => true, () => false);
        if (shown) placed.push({ side, ticket });
      }
    }
    assert.equal(placed.length, 2, "no position stayed open long enough to be shown: " + JSON.stringify(placed));
    const announced = page.locator("#log li .log-text", { hasText: /^Position \d+ .* fermee par son stop/ });
    await announced.first().waitFor({ timeout: 240000 });
    const text = await announced.first().textContent();
    assert.ok(placed.some((entry) => entry.ticket === /^Position (\d+) /.exec(text)[1]), text);
    assert.match(text, /^Position \d+ Volatility 100 \(1s\) Index fermee par son stop, (a perte|en gain|a l'equilibre) - resultat [+-]?[\d\s\u202f]+,\d\d USD$/);
    // The notification stays off unless asked for.
    assert.equal(await page.locator("#log-notify").isChecked(), false);
    await page.screenshot({ path: new URL("./artifacts/page-texts-closed-by-stop.png", import.meta.url).pathname });
    await steps.assertNoError(page);
  });
});
