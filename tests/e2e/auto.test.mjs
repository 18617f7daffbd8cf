// The header's AUTO switch against the real program on the built-in simulator: switched on and
// off on the demo account while the automatic cycle runs, a pause and a refusal with the
// terminal's reason when Algo Trading is off, and the real-account authorization dialog on the
// simulator's real server. Every test starts its own program and browser.
import { afterEach, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const LOGIN = "70001";
const REAL_SERVER = "Kelvoran-Real-Simulation";
// The worker runs a cycle every 2 s of real time; the page reads the status every 3 s.
const CYCLE_TIMEOUT_MS = 60000;
const TEST_TIMEOUT_MS = 180000;  // a bound on a stuck test, never a measure of speed
const ALGO_TRADING_OFF = "Activez le bouton Algo Trading dans MT5";

let session;
let program;
let page;
let toggles;  // the arguments of every toggle_auto_trade the page sent, in order

const textOf = (selector) => steps.textOf(page, selector);
const waitForText = (selector, expected) => steps.waitForText(page, selector, expected);

// What the header shows, read at once (a poll may change it between two reads).
async function header() {
  return page.evaluate(() => ({
    checked: document.getElementById("auto-switch").getAttribute("aria-checked"),
    state: document.getElementById("auto-state").dataset.state,
    phase: document.getElementById("auto-phase").dataset.phase,
    message: document.getElementById("auto-message").textContent.trim(),
    details: document.getElementById("auto-details").textContent.trim(),
  }));
}

function watchedText(count) {
  return count + (count > 1 ? " marches surveilles" : " marche surveille");
}

// Waits until the switch shows `checked` and is usable again (its request answered).
async function waitForSwitch(checked) {
  await page.waitForFunction((wanted) => {
    const button = document.getElementById("auto-switch");
    return button.getAttribute("aria-checked") === String(wanted) && !button.disabled;
  }, checked);
}

async function waitForState(state) {
  await page.waitForFunction((wanted) => document.getElementById("auto-state").dataset.state === wanted, state);
}

// Opens the page and connects the simulator's account through the form on `server`.
async function connect({ server = "Kelvoran-Demo", mode = "demo" } = {}) {
  await steps.connectThroughForm(page, program.address, async () => {
    await page.fill("#connection-server", server);
    await page.selectOption("#connection-account-mode", mode);
  });
  await waitForSwitch(false);
}

async function logHolds(text) {
  return page.locator("#log li").evaluateAll((items, wanted) => items.some((item) => item.textContent.includes(wanted)), text);
}

const test = (name, body) => it(name, { timeout: TEST_TIMEOUT_MS }, body);

// Each test starts its session itself, as one of them needs the simulator's settings first.
async function start(options) {
  session = await startSession(options);
  ({ program, page } = session);
  toggles = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/api/toggle_auto_trade")) toggles.push(JSON.parse(request.postData()));
  });
}

describe("the AUTO switch on the simulator", () => {
  beforeEach(() => {
    session = undefined;
  });

  afterEach(() => session?.end());

  test("switches on, shows the status change as the cycle runs, and switches off", async () => {
    await start();
    await connect();
    assert.deepEqual(await header(), {
      checked: "false", state: "OFF", phase: "off", message: "AUTO TRADE desactive - cliquez sur ACTIVER", details: "",
    });
    assert.equal(await textOf("#auto-switch-label"), "ACTIVER");

    const replied = page.waitForResponse("**/api/toggle_auto_trade");
    await page.click("#auto-switch");
    const reply = await (await replied).json();
    assert.deepEqual([reply.ok, reply.enabled], [true, true], JSON.stringify(reply));
    const first = reply.auto_status;
    if (first.state === "MONITORING") {
      assert.equal(reply.message, "AUTO TRADE actif - " + first.watchlist_count + " marches surveilles");
    }
    await waitForSwitch(true);
    assert.equal(await textOf("#auto-switch-label"), "DESACTIVER");

    // The cycle records its own state, which the header shows from the next readings.
    await page.waitForFunction(
      (initial) => document.getElementById("auto-state").dataset.state !== initial,
      first.state, { timeout: CYCLE_TIMEOUT_MS },
    );
    const running = await header();
    assert.equal(running.checked, "true", JSON.stringify(running));
    assert.ok(["active", "paused"].includes(running.phase), JSON.stringify(running));
    assert.notEqual(running.message, "");
    assert.ok(running.details.includes(watchedText(first.watchlist_count)), running.details);
    assert.match(running.details, /verifie a \d\d:\d\d:\d\d$/);

    await page.click("#auto-switch");
    await waitForSwitch(false);
    await waitForState("OFF");
    assert.equal(await textOf("#auto-message"), "AUTO TRADE desactive");
    // A reading taken after the switch still says off.
    await page.waitForResponse("**/api/snapshot");
    const off = await header();
    assert.deepEqual([off.checked, off.phase, off.state], ["false", "off", "OFF"]);
    assert.deepEqual(toggles, [[true], [false]]);
    assert.ok(await page.locator("#error-banner").isHidden(), await textOf("#error-text"));
  });

  test("says it is switching, on and off, while its request runs, and is not usable meanwhile", async () => {
    await start();
    await connect();
    // Each request is held until the test lets it go: `held` resolves with its release.
    let arrived;
    await page.route("**/api/toggle_auto_trade", async (route) => {
      await new Promise((release) => arrived(release));
      await route.continue();
    });
    const shown = () => page.evaluate(() => {
      const button = document.getElementById("auto-switch");
      return {
        label: document.getElementById("auto-switch-label").textContent.trim(), title: button.title,
        checked: button.getAttribute("aria-checked"), busy: button.getAttribute("aria-busy"),
        disabled: button.disabled, switching: button.classList.contains("switching"),
      };
    });
    const cases = [
      { on: true, during: "ACTIVATION...", title: "Activation du trading automatique en cours", after: "DESACTIVER" },
      { on: false, during: "DESACTIVATION...", title: "Desactivation du trading automatique en cours", after: "ACTIVER" },
    ];
    for (const { on, during, title, after } of cases) {
      const held = new Promise((resolve) => { arrived = resolve; });
      await page.click("#auto-switch");
      // Held until its state has been read, so the check does not race the program's answer.
      await page.waitForFunction(() => document.getElementById("auto-switch").classList.contains("switching"));
      assert.deepEqual(await shown(), { label: during, title, checked: String(!on), busy: "true", disabled: true, switching: true }, during);
      (await held)();
      await waitForSwitch(on);
      const done = await shown();
      assert.deepEqual([done.label, done.busy, done.switching], [after, "false", false], after);
    }
    assert.deepEqual(toggles, [[true], [false]]);
    await steps.assertNoError(page);
  });

  test("pauses with the terminal's reason while Algo Trading is off, and refuses to switch on", async () => {
    await start();
    await connect();
    await page.click("#auto-switch");
    await waitForSwitch(true);

    await page.locator("#simulator-panel").waitFor({ state: "visible" });
    await page.locator("#simulator-terminal_trade_allowed").uncheck();
    await waitForText("#simulator-message", "Algo Trading desactive dans le terminal");
    await page.waitForFunction(
      () => document.getElementById("auto-state").dataset.state === "MT5_BLOCKED",
      null, { timeout: CYCLE_TIMEOUT_MS },
    );
    const paused = await header();
    assert.deepEqual([paused.checked, paused.phase, paused.message], ["true", "paused", ALGO_TRADING_OFF]);
    assert.equal(await textOf("#auto-phase"), "EN PAUSE");

    await page.click("#auto-switch");
    await waitForSwitch(false);
    await waitForState("OFF");
    // Switching on again is refused with the same reason: the mode stays off and says why.
    await page.click("#auto-switch");
    await waitForState("MT5_BLOCKED");
    await waitForSwitch(false);
    const stopped = await header();
    assert.deepEqual([stopped.phase, stopped.message], ["stopped", ALGO_TRADING_OFF]);
    assert.equal(await textOf("#auto-phase"), "ARRETE");
    assert.ok(await logHolds("AUTO refuse: " + ALGO_TRADING_OFF));
    assert.deepEqual(toggles, [[true], [false], [true]]);
  });

  test("on a real account, asks for the phrase: cancelled sends nothing, a refusal asks again, granted switches on", async () => {
    await start({ files: { "KELVORAN-AI-TRADING/simulator/simulator.json": JSON.stringify({ real_mode_server: true }) } });
    await connect({ server: REAL_SERVER, mode: "real" });
    await waitForText("#account-mode", "Compte: REEL");
    const dialog = page.locator("#authorization-dialog");

    await page.click("#auto-switch");
    await dialog.waitFor({ state: "visible" });
    assert.equal(await textOf("#authorization-phrase-hint"), "ACTIVER AUTO REEL " + LOGIN);
    assert.equal(await textOf("#authorization-message"), "Confirmez explicitement l'activation AUTO sur ce compte reel");
    assert.notEqual(await page.inputValue("#authorization-risk"), "", "the proposed risk is filled in");
    assert.equal(await page.locator("#auto-phase").getAttribute("data-phase"), "confirm");
    await page.click("#authorization-cancel-button");
    await dialog.waitFor({ state: "hidden" });
    await waitForSwitch(false);
    assert.ok(await logHolds("Autorisation AUTO reelle annulee"));
    assert.deepEqual(toggles, [[true]]);

    await page.click("#auto-switch");
    await dialog.waitFor({ state: "visible" });
    await page.check("#authorization-acknowledged");
    await page.fill("#authorization-phrase", "ACTIVER AUTO REEL 1");
    await page.click("#authorization-accept-button");
    await waitForText("#authorization-error", "Phrase de confirmation incorrecte");
    assert.ok(await dialog.isVisible(), "asked again after the refusal");
    assert.equal(toggles.length, 3);
    const [enabled, request] = toggles[2];
    assert.equal(enabled, true);
    assert.deepEqual({ ...request, risk_percent: undefined }, {
      acknowledged: true, phrase: "ACTIVER AUTO REEL 1", risk_percent: undefined, protect_manual_positions: false,
    });
    assert.equal(typeof request.risk_percent, "number");

    // The program reads the phrase without regard to case or doubled blanks.
    await page.fill("#authorization-phrase", "activer  auto reel " + LOGIN);
    await page.click("#authorization-accept-button");
    await dialog.waitFor({ state: "hidden" });
    await waitForSwitch(true);
    const granted = await header();
    assert.ok(["active", "paused"].includes(granted.phase), JSON.stringify(granted));
    assert.notEqual(granted.state, "REAL_CONFIRMATION_REQUIRED");

    // The authorization holds for the session: off and on again without the dialog.
    await page.click("#auto-switch");
    await waitForSwitch(false);
    await page.click("#auto-switch");
    await waitForSwitch(true);
    assert.ok(await dialog.isHidden());
    assert.equal(toggles.length, 6);
    assert.ok(await page.locator("#error-banner").isHidden(), await textOf("#error-text"));
  });
});
