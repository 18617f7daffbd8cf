// The page against the real program on the built-in simulator: bootstrap without a saved account,
// connection through the form, balance and candles, a refused and an accepted risk setting, then
// disconnection keeping and forgetting the account, each followed by a fresh bootstrap.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, startProgram } from "./support/program.mjs";

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "artifacts");
const PASSWORD = "e2e-Secret-7391";
const NEEDS_LOGIN = "Configurez votre connexion MT5 / MT4.";
const STEP_TIMEOUT_MS = 30000;

let program;
let browser;
let page;
const pageErrors = [];

async function textOf(selector) {
  return (await page.locator(selector).textContent()).trim();
}

async function waitForText(selector, expected) {
  await page.waitForFunction(
    ([target, text]) => document.querySelector(target)?.textContent.trim() === text,
    [selector, expected],
  );
}

async function waitForBalance() {
  await page.waitForFunction(() => Number(document.getElementById("metric-balance").dataset.value) > 0);
  return Number(await page.locator("#metric-balance").getAttribute("data-value"));
}

async function bannerHidden() {
  return page.locator("#error-banner").isHidden();
}

describe("dashboard on the simulator", { timeout: 110000 }, () => {
  before(async () => {
    program = await startProgram();
    browser = await startBrowser({ width: 1180, height: 720 });
    page = browser.page;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    page.on("pageerror", (error) => pageErrors.push(error.message));
  });

  after(async () => {
    if (browser) await browser.stop();
    if (program) {
      assert.ok(!program.homeHolds(PASSWORD), "the password was stored in clear");
      const ended = await program.stop();
      assert.equal(ended.code, 0, "program exit after SIGTERM:\n" + program.output());
      assert.ok(!program.output().includes(PASSWORD), "the password reached the program's output");
    }
  });

  it("opens on the connection form pre-filled for the simulator", async () => {
    await page.goto(program.address);
    await waitForText("#connection-message", NEEDS_LOGIN);
    assert.equal(await page.inputValue("#connection-platform"), "MT5");
    assert.equal(await page.inputValue("#connection-server"), "Kelvoran-Demo");
    assert.equal(await page.inputValue("#connection-account-mode"), "demo");
    assert.equal(await page.inputValue("#connection-terminal-path"), "");
    assert.match(await page.inputValue("#connection-login"), /^[1-9]\d*$/);
    assert.equal(await page.inputValue("#connection-password"), "");
  });

  it("connects through the form and shows the balance and a candle chart", async () => {
    await page.fill("#connection-password", PASSWORD);
    await page.click("#connect-button");
    await page.locator("#session-view").waitFor({ state: "visible" });
    assert.equal(await waitForBalance(), 10000);
    assert.match(await textOf("#metric-balance"), /USD$/);
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.candles) >= 20);
    assert.ok(await page.locator("#chart canvas").count() > 0, "the chart draws on a canvas");
    assert.ok(await page.locator("#symbol-select option").count() > 1, "symbols fill the picker");
    assert.equal(await page.locator("#account-mode").getAttribute("data-mode"), "demo");
    assert.equal(await page.locator("#auto-state").getAttribute("data-state"), "OFF");
    assert.equal(await page.inputValue("#connection-password"), "", "the password left the form");
    assert.ok(await bannerHidden(), "no error: " + (await textOf("#error-text")));
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, "dashboard.png") });
  });

  it("switches the chart to another timeframe and symbol", async () => {
    await page.click("#timeframe-select button[data-timeframe='M1']");
    await page.waitForFunction(() => {
      const chart = document.getElementById("chart");
      return chart.dataset.timeframe === "M1" && Number(chart.dataset.candles) > 0;
    });
    const other = await page.locator("#symbol-select option").evaluateAll(
      (options, shown) => options.map((option) => option.value).find((value) => value && value !== shown),
      await page.inputValue("#symbol-select"),
    );
    await page.selectOption("#symbol-select", other);
    await page.waitForFunction(
      (symbol) => {
        const chart = document.getElementById("chart");
        return chart.dataset.symbol === symbol && Number(chart.dataset.candles) > 0;
      },
      other,
    );
  });

  it("shows the refusal of an invalid risk setting next to the form, then saves a valid one", async () => {
    await page.waitForFunction(() => document.getElementById("risk-partial_close_percent").value !== "");
    await page.click("#risk-panel summary:has-text('Gestion des positions')");
    await page.fill("#risk-partial_close_percent", "60");
    await page.click("#risk-save-button");
    await waitForText("#risk-message", "partial_close_percent doit etre compris entre 30 et 50");
    assert.ok(await page.locator("#risk-message").evaluate((element) => element.classList.contains("bad")));
    assert.ok(await page.locator("#risk-partial_close_percent").evaluate((input) => input.classList.contains("invalid")));

    await page.fill("#risk-partial_close_percent", "40");
    await page.click("#risk-save-button");
    await waitForText("#risk-message", "Gestion du risque enregistree - protection des gains active en direct sur demo");
    assert.equal(await page.inputValue("#risk-partial_close_percent"), "40");
  });

  it("keeps the figures on screen when a poll fails or is stale, and shows the failure", async () => {
    const balance = await textOf("#metric-balance");
    await page.route("**/api/live_metrics", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: '{"connected":true,"stale":true}' }));
    await page.route("**/api/snapshot", (route) =>
      route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"Compte MT5 deconnecte"}' }));
    await waitForText("#error-text", "Echec de snapshot: Compte MT5 deconnecte");
    await page.locator("#error-banner").waitFor({ state: "visible" });
    await page.waitForFunction(() => document.getElementById("live-dot").classList.contains("stale"));
    assert.equal(await textOf("#metric-balance"), balance);
    assert.ok(Number(await page.locator("#chart").getAttribute("data-candles")) > 0);
    await page.unrouteAll();
    await page.locator("#error-banner").waitFor({ state: "hidden" });
    await page.waitForFunction(() => !document.getElementById("live-dot").classList.contains("stale"));
    assert.equal(await textOf("#metric-balance"), balance);
  });

  it("disconnects keeping the account, and bootstrap opens it again with its settings", async () => {
    await page.click("#disconnect-keep-button");
    await page.locator("#connection-form").waitFor({ state: "visible" });
    assert.equal(await page.locator("#metric-balance").getAttribute("data-value"), "");
    await page.reload();
    await page.locator("#session-view").waitFor({ state: "visible" });
    assert.equal(await waitForBalance(), 10000);
    await page.waitForFunction(() => document.getElementById("risk-partial_close_percent").value === "40");
    assert.ok(await bannerHidden(), "no error: " + (await textOf("#error-text")));
  });

  it("disconnects forgetting the account, and bootstrap asks for a login", async () => {
    await page.click("#disconnect-forget-button");
    await page.locator("#connection-form").waitFor({ state: "visible" });
    await page.reload();
    await waitForText("#connection-message", NEEDS_LOGIN);
    assert.ok(await page.locator("#session-view").isHidden());
    assert.ok(await bannerHidden(), "no error: " + (await textOf("#error-text")));
  });

  it("shows a refused connection in the form, marking a refused risk setting", async () => {
    await page.click("#risk-panel summary:has-text('Limites du mode AUTO')");
    await page.fill("#risk-max_auto_positions", "0");
    await page.fill("#connection-password", PASSWORD);
    await page.click("#connect-button");
    await waitForText("#connection-message", "max_auto_positions doit etre compris entre 1 et 1e+06");
    assert.ok(await page.locator("#risk-max_auto_positions").evaluate((input) => input.classList.contains("invalid")));

    await page.fill("#risk-max_auto_positions", "1");
    await page.fill("#connection-server", "Kelvoran-Nowhere");
    await page.click("#connect-button");
    await waitForText("#connection-message", "Connexion refusee: Authorization failed (code -6)");
    assert.ok(await page.locator("#connection-message").evaluate((element) => element.classList.contains("bad")));
    assert.ok(await page.locator("#session-view").isHidden());
    assert.equal(await page.locator("#metric-balance").getAttribute("data-value"), "");
    assert.deepEqual(pageErrors, []);
  });
});
