// The page against the real program on the built-in simulator. Every test starts its own program
// (on a fresh home folder) and its own browser, so a failure never leaves state behind for the
// next one; a test that needs an open or a saved account makes it itself.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programPath } from "./support/program.mjs";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "artifacts");
const NEEDS_LOGIN = "Configurez votre connexion MT5 / MT4.";
const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const NARROW_SPACE = "\u202f";

// The running test's session, with its program and page.
let session;
let program;
let page;
let expectsInterfaceErrors;

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);

async function waitForBalance() {
  await page.waitForFunction(() => Number(document.getElementById("metric-balance").dataset.value) > 0);
  return Number(await page.locator("#metric-balance").getAttribute("data-value"));
}

async function waitForCandles(minimum) {
  await page.waitForFunction(
    (count) => Number(document.getElementById("chart").dataset.candles) >= count,
    minimum,
  );
}

async function bannerHidden() {
  return page.locator("#error-banner").isHidden();
}

async function assertNoError() {
  assert.ok(await bannerHidden(), "no error: " + (await textOf("#error-text")));
}

async function hasClass(selector, name) {
  return page.locator(selector).evaluate((element, wanted) => element.classList.contains(wanted), name);
}

// Opens the page and waits until bootstrap has decided (form or open account).
async function openPage() {
  await page.goto(program.address);
  await page.waitForFunction(() => {
    const message = document.getElementById("connection-message").textContent.trim();
    const session = !document.getElementById("session-view").hidden;
    return session || (message !== "" && message !== "Ouverture du compte enregistre...");
  });
}

async function connectThroughForm() {
  await steps.submitConnectionForm(page);
  assert.equal(await waitForBalance(), 10000);
}

// On an open account, once the panel shows the account's settings.
async function saveRiskSetting(group, key, value) {
  await page.locator("#risk-facts").waitFor({ state: "visible" });
  await page.click(`#risk-panel summary:has-text('${group}')`);
  await page.fill("#risk-" + key, value);
  await page.click("#risk-save-button");
}

// Two frames drawn after everything the test did, so the chart has painted (and failed, if it does).
async function afterTwoFrames() {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Waits until the analysis panel shows a report (not a request in progress) and returns what it shows.
async function waitForAnalysis(symbol) {
  await page.waitForFunction((wanted) => {
    const panel = document.getElementById("analysis-panel");
    return panel.getAttribute("aria-busy") === "false" && !document.getElementById("analysis-report").hidden
      && document.getElementById("analysis-symbol").textContent === wanted;
  }, symbol);
  return {
    badge: await textOf("#analysis-direction"),
    dataStatus: await textOf("#analysis-data-status"),
    history: await textOf("#analysis-history"),
    blocking: await page.locator("#analysis-blocking").isVisible() ? await textOf("#analysis-blocking") : "",
    report: await page.locator("#analysis-report").textContent(),
  };
}

function assertAnalysisOf(symbol, shown) {
  const [, direction] = /^(BUY|SELL|ATTENDRE)(?: \d+\u00a0%)?$/.exec(shown.badge) ?? [];
  assert.ok(direction, "direction badge: " + shown.badge);
  assert.ok(["PRET", "CHARGEMENT"].includes(shown.dataStatus), shown.dataStatus);
  assert.match(shown.history, /^M15 \d+\/30 \u00b7 M5 \d+\/60 \u00b7 M1 \d+\/3$/);
  assert.equal(shown.blocking !== "", direction === "ATTENDRE", "a blocking reason exactly for ATTENDRE");
  assert.ok(shown.report.startsWith("Actif : " + symbol + "\n"), shown.report);
  assert.ok(shown.report.includes("\nDirection : " + direction + "\n"), shown.report);
}

// Scans for `query` and resolves with the program's reply once the table shows it.
async function scan(query) {
  await page.fill("#scan-query", query);
  const reply = page.waitForResponse("**/api/scan");
  await page.click("#scan-button");
  const rows = await (await reply).json();
  await page.waitForFunction(() => document.getElementById("scan-panel").getAttribute("aria-busy") === "false");
  return rows;
}

async function scanSymbols() {
  return page.locator("#scan-body tr").evaluateAll((rows) => rows.map((row) => row.dataset.symbol));
}

// Each test has its own bound, so one stuck test cannot cancel the others.
const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

describe("dashboard on the simulator", () => {
  beforeEach(async () => {
    session = await startSession();
    ({ program, page } = session);
    expectsInterfaceErrors = false;
  });

  afterEach(() => session?.end({ interfaceErrorsExpected: expectsInterfaceErrors }));

  test("opens on the connection form pre-filled for the simulator, with the program's version", async () => {
    await openPage();
    await waitForText("#connection-message", NEEDS_LOGIN);
    assert.equal(await page.inputValue("#connection-platform"), "MT5");
    assert.equal(await page.inputValue("#connection-server"), "Kelvoran-Demo");
    assert.equal(await page.inputValue("#connection-account-mode"), "demo");
    assert.equal(await page.inputValue("#connection-terminal-path"), "");
    assert.match(await page.inputValue("#connection-login"), /^[1-9]\d*$/);
    assert.equal(await page.inputValue("#connection-password"), "");
    const version = execFileSync(programPath(), ["--version"], { encoding: "utf8" }).trim();
    assert.match(version, /^\d+\.\d+\.\d+/);
    await waitForText("#version", "v" + version);
    assert.equal(await textOf("#cloud-state"), "Cloud: non configure");
    await assertNoError();
  });

  test("connects through the form and shows the balance and a candle chart", async () => {
    await openPage();
    await connectThroughForm();
    assert.equal(await textOf("#metric-balance"), "10" + NARROW_SPACE + "000,00 USD");
    await waitForCandles(20);
    assert.ok(await page.locator("#chart canvas").count() > 0, "the chart draws on a canvas");
    assert.ok(await page.locator("#symbol-select option").count() > 1, "symbols fill the picker");
    assert.equal(await page.locator("#account-mode").getAttribute("data-mode"), "demo");
    assert.equal(await page.locator("#auto-state").getAttribute("data-state"), "OFF");
    assert.equal(await page.inputValue("#connection-password"), "", "the password left the form");
    await assertNoError();
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS, "dashboard.png") });
  });

  test("switches the chart to another timeframe and symbol", async () => {
    await openPage();
    await connectThroughForm();
    await waitForCandles(1);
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

  test("shows the refusal of an invalid risk setting beside its field, then saves a valid one", async () => {
    await openPage();
    await connectThroughForm();
    await saveRiskSetting("Gestion des positions", "partial_close_percent", "60");
    await waitForText("#risk-error-partial_close_percent", "La valeur doit etre comprise entre 30 et 50");
    await waitForText("#risk-message", "Reglage refuse: voir \u00ab\u00a0Part fermee (%)\u00a0\u00bb");
    // The program's own message stays at hand.
    assert.equal(await page.locator("#risk-error-partial_close_percent").getAttribute("title"),
      "partial_close_percent doit etre compris entre 30 et 50");
    assert.ok(await hasClass("#risk-message", "bad"));
    assert.ok(await hasClass("#risk-partial_close_percent", "invalid"));

    await page.fill("#risk-partial_close_percent", "40");
    await page.click("#risk-save-button");
    await waitForText("#risk-message", "Gestion du risque enregistree - protection des gains active en direct sur demo");
    assert.equal(await page.inputValue("#risk-partial_close_percent"), "40");
  });

  test("builds the risk fields from the program's rules: kinds, bounds and defaults", async () => {
    // The program's reply, changed on its way, shows that the page takes what it is served.
    let served;
    await page.route("**/api/risk_setting_rules", async (route) => {
      const response = await route.fetch();
      const reply = await response.json();
      served = structuredClone(reply);
      reply.settings.find((rule) => rule.key === "partial_close_percent").default = 45;
      reply.settings.push({ key: "future_setting", kind: "whole", default: 7, min: 0, max: 9 });
      await route.fulfill({ response, json: reply });
    });
    await openPage();
    await waitForText("#connection-message", NEEDS_LOGIN);
    assert.equal(served.settings.length, 39);
    assert.deepEqual(served.settings.find((rule) => rule.key === "partial_close_percent"),
      { key: "partial_close_percent", kind: "number", default: 50, min: 30, max: 50 });
    assert.equal(await page.locator("#risk-groups input").count(), 40);
    assert.equal(await page.inputValue("#risk-partial_close_percent"), "45");
    assert.equal(await page.getAttribute("#risk-partial_close_percent", "title"), "partial_close_percent (30 a 50)");
    assert.equal(await page.getAttribute("#risk-max_auto_positions", "title"), "max_auto_positions (1 a 1000000)");
    assert.equal(await page.inputValue("#risk-max_auto_watchlist"), "18");
    assert.equal(await page.locator("#risk-auto_disable_boom_crash").isChecked(), true);
    assert.equal(await page.inputValue("#risk-spike_tick_protection_interval_seconds"), "0.1");
    assert.equal(await textOf("#risk-panel details[data-group='other'] summary"), "Autres reglages");
    assert.equal(await page.inputValue("#risk-future_setting"), "7");
    await assertNoError();

    // Without the rules, the panel says why and the connection goes on without settings.
    await page.unrouteAll();
    await page.route("**/api/risk_setting_rules", (route) =>
      route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"table absente"}' }));
    await page.reload();
    await waitForText("#risk-message", "Reglages du risque indisponibles: Echec de risk_setting_rules: table absente");
    assert.equal(await page.locator("#risk-groups input").count(), 0);
    assert.ok(await page.locator("#risk-save-button").isDisabled());
    await connectThroughForm();
  });

  test("keeps the figures on screen when a poll fails or is stale, and shows the failure", async () => {
    await openPage();
    await connectThroughForm();
    await waitForCandles(1);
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

  test("disconnects keeping the account, and bootstrap opens it again with its settings", async () => {
    await openPage();
    await connectThroughForm();
    await saveRiskSetting("Gestion des positions", "partial_close_percent", "40");
    await waitForText("#risk-message", "Gestion du risque enregistree - protection des gains active en direct sur demo");
    await page.click("#disconnect-keep-button");
    await page.locator("#connection-form").waitFor({ state: "visible" });
    assert.equal(await page.locator("#metric-balance").getAttribute("data-value"), "");
    await page.reload();
    await page.locator("#session-view").waitFor({ state: "visible" });
    assert.equal(await waitForBalance(), 10000);
    await page.waitForFunction(() => document.getElementById("risk-partial_close_percent").value === "40");
    await assertNoError();
  });

  test("asks before forgetting the account and its risk settings: cancelled, nothing changes; confirmed, bootstrap asks for a login", async () => {
    await openPage();
    await connectThroughForm();
    await page.locator("#risk-facts").waitFor({ state: "visible" });
    await page.fill("#risk-max_risk_percent", "2");
    await page.click("#risk-save-button");
    await page.locator("#risk-message.good").waitFor();
    const dialog = page.locator("#forget-dialog");

    await page.click("#disconnect-forget-button");
    await dialog.waitFor({ state: "visible" });
    assert.equal(await textOf("#forget-title"), "Oublier le compte enregistre ?");
    assert.match(await textOf("#forget-risk-note"), /^Les reglages du risque enregistres pour ce compte sont effaces aussi/);
    await page.click("#forget-cancel-button");
    await dialog.waitFor({ state: "hidden" });
    await page.click("#disconnect-forget-button");
    await dialog.waitFor({ state: "visible" });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
    assert.ok(await page.locator("#session-view").isVisible(), "still connected");
    assert.ok(Number(await page.locator("#metric-balance").getAttribute("data-value")) > 0);
    await page.reload();
    await page.locator("#session-view").waitFor({ state: "visible" });  // the account is still saved

    await page.click("#disconnect-forget-button");
    await page.click("#forget-confirm-button");
    await page.locator("#connection-form").waitFor({ state: "visible" });
    await waitForText("#connection-message", "Compte deconnecte et oublie, avec ses reglages du risque");
    // The forgotten value would otherwise go with the next connection.
    assert.equal(await page.inputValue("#risk-max_risk_percent"), "1");
    await page.reload();
    await waitForText("#connection-message", NEEDS_LOGIN);
    assert.ok(await page.locator("#session-view").isHidden());
    await assertNoError();
  });

  test("shows a refused connection in the form, marking a refused risk setting", async () => {
    await openPage();
    await waitForText("#connection-message", NEEDS_LOGIN);
    await page.click("#risk-panel summary:has-text('Limites du mode AUTO')");
    await page.fill("#risk-max_auto_positions", "0");
    await page.fill("#connection-password", steps.PASSWORD);
    await page.click("#connect-button");
    await waitForText("#connection-message", "Reglage du risque refuse: voir \u00ab\u00a0Positions AUTO simultanees\u00a0\u00bb");
    await waitForText("#risk-error-max_auto_positions", "La valeur doit etre comprise entre 1 et 1\u202f000\u202f000");
    assert.ok(await hasClass("#risk-max_auto_positions", "invalid"));
    assert.ok(!(await hasClass("#risk-max_auto_positions_per_symbol", "invalid")));

    await page.fill("#risk-max_auto_positions", "1");
    await page.fill("#connection-server", "Kelvoran-Nowhere");
    await page.click("#connect-button");
    await waitForText("#connection-message", "Connexion refusee: Authorization failed (code -6)");
    // The terminal's own words, untranslated, set apart as its.
    assert.equal(await textOf("#connection-message q.terminal-words"), "Authorization failed");
    assert.ok(await hasClass("#connection-message", "bad"));
    assert.ok(await page.locator("#session-view").isHidden());
    assert.equal(await page.locator("#metric-balance").getAttribute("data-value"), "");
  });

  test("analyses the chart's symbol once it is shown, again on request, and empties the panel when disconnected", async () => {
    const analyses = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/api/analyze")) analyses.push(JSON.parse(request.postData()));
    });
    await openPage();
    assert.ok(await page.locator("#analyze-button").isDisabled());
    await connectThroughForm();
    await waitForCandles(1);
    const symbol = await page.inputValue("#symbol-select");
    assertAnalysisOf(symbol, await waitForAnalysis(symbol));
    const whiteSpace = await page.locator("#analysis-report").evaluate((element) => getComputedStyle(element).whiteSpace);
    assert.equal(whiteSpace, "pre-wrap");

    // Polls refresh the chart, never the analysis.
    await page.waitForResponse("**/api/snapshot");
    await page.waitForResponse("**/api/snapshot");
    assert.deepEqual(analyses, [[symbol]]);

    await page.click("#analyze-button");
    assertAnalysisOf(symbol, await waitForAnalysis(symbol));
    assert.deepEqual(analyses, [[symbol], [symbol]]);
    await assertNoError();

    // A failed call is shown in the banner and in the panel.
    await page.route("**/api/analyze", (route) =>
      route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"Symbole introuvable"}' }));
    await page.click("#analyze-button");
    await waitForText("#analysis-message", "Echec de analyze: Symbole introuvable");
    await waitForText("#error-text", "Echec de analyze: Symbole introuvable");
    assert.ok(await hasClass("#analysis-message", "bad"));
    assert.ok(await page.locator("#analysis-report").isHidden(), "no report of an earlier analysis stays");
    await page.unrouteAll();

    await page.click("#disconnect-keep-button");
    await page.locator("#connection-form").waitFor({ state: "visible" });
    assert.ok(await page.locator("#analyze-button").isDisabled());
    assert.ok(await page.locator("#analysis-direction").isHidden());
    assert.equal(await textOf("#analysis-symbol"), "");
    assert.ok(await page.locator("#scan-button").isDisabled());
  });

  test("scans the markets named volatility, whatever the case, in the program's order", async () => {
    await openPage();
    await connectThroughForm();
    // The answer is held until the busy state has been seen, so the check does not race the scan.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route("**/api/scan", async (route) => {
      await held;
      await route.continue();
    });
    const scanned = scan("volatility");
    await page.waitForFunction(() => document.getElementById("scan-panel").getAttribute("aria-busy") === "true");
    assert.ok(await page.locator("#scan-button").isDisabled());
    assert.equal(await textOf("#scan-status"), "Analyse en cours...");
    release();
    const reply = await scanned;
    assert.ok(reply.length > 0 && reply.length <= 15, "rows: " + reply.length);
    const symbols = await scanSymbols();
    assert.deepEqual(symbols, reply.map((row) => row.symbol));
    for (const symbol of symbols) assert.match(symbol, /volatility/i);
    assert.equal(await textOf("#scan-status"), reply.length + " marches analyses");
    assert.ok(!(await page.locator("#scan-button").isDisabled()));
    const cells = await page.locator("#scan-body tr").first().locator("td").allTextContents();
    assert.equal(cells[0], reply[0].symbol);
    assert.equal(cells[1], reply[0].direction);
    assert.ok(["PREMIUM", "ATTENDRE"].includes(cells[3]), cells[3]);
    assert.equal(cells[4], reply[0].analysis_ready ? "PRET" : "CHARGEMENT");

    await page.unrouteAll();
    assert.deepEqual(await scan("aucun-marche-de-ce-nom"), []);
    assert.equal(await textOf("#scan-status"), "Aucun marche ne correspond");
    assert.deepEqual(await scanSymbols(), []);
    await assertNoError();
  });

  test("says when the scan shows only the first 15 of more matching markets", async () => {
    await openPage();
    await connectThroughForm();
    const names = await page.locator("#symbol-select option").evaluateAll((options) => options.map((option) => option.value));
    const matching = names.filter((name) => /index/i.test(name)).length;
    assert.ok(matching > 15, matching + " markets named index");
    const reply = await scan("INDEX");
    assert.equal(reply.length, 15);
    assert.equal(await page.locator("#scan-body tr").count(), 15);
    assert.equal(await textOf("#scan-status"),
      "15 marches analyses: les 15 premiers des " + matching + " marches correspondants (precisez la recherche pour les autres)");
    await assertNoError();
  });

  test("shows a scanned market on the chart with its analysis, by click or by Enter", async () => {
    await openPage();
    await connectThroughForm();
    await waitForCandles(1);
    const first = await page.inputValue("#symbol-select");
    await waitForAnalysis(first);
    const others = (await scan("volatility")).map((row) => row.symbol).filter((symbol) => symbol !== first);
    assert.ok(others.length >= 2, "two other volatility markets");

    const showsOnChart = (symbol) => page.waitForFunction((wanted) => {
      const chart = document.getElementById("chart");
      return document.getElementById("symbol-select").value === wanted
        && chart.dataset.symbol === wanted && Number(chart.dataset.candles) > 0;
    }, symbol);

    await page.click(`#scan-body tr[data-symbol='${others[0]}']`);
    await showsOnChart(others[0]);
    assertAnalysisOf(others[0], await waitForAnalysis(others[0]));

    await page.focus(`#scan-body tr[data-symbol='${others[1]}']`);
    await page.keyboard.press("Enter");
    await showsOnChart(others[1]);
    assertAnalysisOf(others[1], await waitForAnalysis(others[1]));
    await assertNoError();
  });

  test("says beside a risk or a daily loss above 20 % that automatic entries will be refused", async () => {
    await openPage();
    await waitForText("#connection-message", NEEDS_LOGIN);
    const note = "Au-dela de 20\u00a0%: les entrees automatiques seront refusees";
    assert.ok(await page.locator("#risk-note-max_risk_percent").isHidden());
    await page.fill("#risk-max_risk_percent", "25");
    await waitForText("#risk-note-max_risk_percent", note);
    await page.fill("#risk-daily_loss_percent", "20.5");
    await waitForText("#risk-note-daily_loss_percent", note);
    await page.fill("#risk-max_risk_percent", "20");
    await page.locator("#risk-note-max_risk_percent").waitFor({ state: "hidden" });
  });

  test("switches Algo Trading off in the simulator panel, then opens a manual position with a stop", async () => {
    await openPage();
    assert.ok(await page.locator("#simulator-panel").isHidden(), "no panel before an account opens");
    await connectThroughForm();
    const algoTrading = page.locator("#simulator-terminal_trade_allowed");
    await page.locator("#simulator-panel").waitFor({ state: "visible" });
    assert.equal(await algoTrading.isChecked(), true);
    await algoTrading.uncheck();
    await waitForText("#simulator-message", "Algo Trading desactive dans le terminal");
    await page.waitForFunction(() => document.getElementById("simulator-panel").dataset.terminalTradeAllowed === "false");
    assert.equal(await algoTrading.isChecked(), false);
    assert.equal((await page.evaluate(() => window.kelvoran.call("simulator_state"))).terminal.trade_allowed, false);

    // The terminal's own user trades with Algo Trading off; the stop is half the last price.
    const chart = await page.evaluate(() => window.kelvoran.call("snapshot", "Step Index", "M1"));
    const stop = Math.round(chart.candles.at(-1).close / 2);
    await page.fill("#simulator-symbol", "Step Index");
    await page.selectOption("#simulator-side", "BUY");
    await page.fill("#simulator-volume", "0,5");
    await page.fill("#simulator-sl", String(stop));
    await page.click("#simulator-open-button");
    await page.waitForFunction(() =>
      document.getElementById("simulator-message").textContent.startsWith("Position manuelle ouverte"));
    const [, ticket] = /^Position manuelle ouverte: BUY Step Index 0\.5 lot - ticket (\d+)$/.exec(await textOf("#simulator-message"));
    const row = page.locator(`#positions-body tr[data-ticket='${ticket}']`);
    await row.waitFor();
    assert.equal(await row.locator("td[data-key='symbol']").textContent(), "Step Index");
    assert.equal(await row.locator("td[data-key='side']").textContent(), "BUY");
    assert.equal(Number(await row.locator("td[data-key='stop_loss']").textContent()), stop);
    assert.equal(await textOf("#positions-count"), "1");
    await assertNoError();
  });

  // A window may hand the page its process locale as the browser's language ("C" under
  // LANG=C.UTF-8), which Intl refuses as a language tag.
  test("draws the chart and French figures when the browser reports the language C", async () => {
    await page.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, "language", { get: () => "C", configurable: true });
      Object.defineProperty(Navigator.prototype, "languages", { get: () => ["C"], configurable: true });
    });
    await openPage();
    assert.equal(await page.evaluate(() => navigator.language), "C");
    await connectThroughForm();
    assert.equal(await textOf("#metric-balance"), "10" + NARROW_SPACE + "000,00 USD");
    await waitForCandles(20);
    assert.ok(await page.locator("#chart canvas").count() > 0, "the chart draws on a canvas");
    const chart = await page.locator("#chart").boundingBox();
    await page.mouse.move(chart.x + chart.width / 2, chart.y + chart.height / 2);  // crosshair labels
    await afterTwoFrames();
    await page.click("#timeframe-select button[data-timeframe='D1']");  // date marks on the time scale
    await page.waitForFunction(() => document.getElementById("chart").dataset.timeframe === "D1");
    await afterTwoFrames();
    assert.deepEqual(session.pageErrors, []);
    await assertNoError();
  });

  test("reports an interface error to the program as one escaped line", async () => {
    expectsInterfaceErrors = true;
    await openPage();
    await waitForText("#connection-message", NEEDS_LOGIN);

    await page.evaluate(() => setTimeout(() => { throw new Error("essai\tde\nrapport"); }));
    await page.waitForFunction(() => document.getElementById("error-text").textContent.includes("essai"));
    assert.match(await textOf("#error-text"), /^Erreur de l'interface: Uncaught Error: essai\tde\nrapport/);
    const [line] = await program.waitForOutput(/^Erreur de l'interface: Uncaught Error: essai.*$/m);
    assert.match(line, /^Erreur de l'interface: Uncaught Error: essai\\tde\\nrapport( \(.*:\d+:\d+\))?$/);

    await page.evaluate(() => { Promise.reject(new TypeError("rejet non traite")); });
    await program.waitForOutput(/^Erreur de l'interface: TypeError: rejet non traite$/m);
    await waitForText("#error-text", "Erreur de l'interface: TypeError: rejet non traite");
    assert.deepEqual(session.pageErrors, ["essai\tde\nrapport", "rejet non traite"]);
  });
});
