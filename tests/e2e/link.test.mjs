// The page on a MetaTrader 5 terminal reached through the terminal link: `kelvoran terminal-server`
// serves the simulator on loopback, the page connects with the terminal path "mt5-link://127.0.0.1:
// PORT" and the link's token typed into the form, then shows the chart, places an order with its
// stop, moves the stop and closes the position. The test starts its own server, program and browser.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programPath } from "./support/program.mjs";
import * as steps from "./support/page_steps.mjs";
import { startSession } from "./support/session.mjs";

const TEST_TIMEOUT_MS = 150000;  // a bound on a stuck test, never a measure of speed
const READY_LINE = /Serveur de terminal pret sur (mt5-link:\/\/127\.0\.0\.1:\d+) - (?:jeton: ([0-9a-f]+)|jeton lu dans )/;
const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "artifacts");

// Starts `kelvoran terminal-server` on `port` (0: a free one) with a home folder of its own, or the
// given one; resolves with its link path, its port, its home, its token and stop(). A token file
// keeps the token over a restart.
async function startTerminalServer({ port = 0, home, tokenFile } = {}) {
  home ??= fs.mkdtempSync(path.join(os.tmpdir(), "kelvoran-e2e-link-"));
  const options = ["terminal-server", "--port", String(port)];
  if (tokenFile) options.push("--token-file", tokenFile);
  const child = spawn(programPath(), options, {
    env: { ...process.env, HOME: home, APPDATA: home, LOCALAPPDATA: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const [, linkPath, token] = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no start line within 30 s:\n" + output)), 30000);
    const collect = (chunk) => {
      output += chunk.toString();
      const match = READY_LINE.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    };
    child.stdout.on("data", collect);
    child.stderr.on("data", collect);
    exited.then(({ code, signal }) => reject(new Error("terminal server ended (" + (signal || code) + "):\n" + output)));
  });
  async function stop({ keepHome = false } = {}) {
    child.kill("SIGTERM");
    const result = await exited;
    if (!keepHome) fs.rmSync(home, { recursive: true, force: true });
    return result;
  }
  return { linkPath, port: Number(linkPath.split(":").pop()), home, token, output: () => output, stop };
}

describe("trading through the MT5 link", () => {
  let server;
  let session;

  before(async () => {
    server = await startTerminalServer();
    session = await startSession();
  });

  after(async () => {
    await session.end();
    assert.ok(!session.program.output().includes(server.token), "the link token reached the program's output");
    const ended = await server.stop();
    assert.equal(ended.code, 0, "terminal server exit after SIGTERM:\n" + server.output());
    assert.equal(server.output().split(server.token).length - 1, 1, "the token is printed once");
  });

  it("connects, shows the chart, places an order with its stop, moves the stop and closes", { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, program } = session;
    const tokenField = page.locator("#connection-link-token-field");
    await steps.connectThroughForm(page, program.address, async () => {
      assert.ok(await tokenField.isHidden());
      await page.fill("#connection-terminal-path", server.linkPath);
      await tokenField.waitFor({ state: "visible" });
      await page.fill("#connection-link-token", server.token);
    });
    assert.match(await steps.textOf(page, "#session-message"), /^Connexion MT5 validee/);
    assert.equal(await page.inputValue("#connection-link-token"), "");

    // The chart and the ticket read the terminal through the link.
    await page.waitForFunction(() => Number(document.getElementById("ticket-prices").dataset.entry) > 0);
    await page.waitForFunction(() => Number(document.getElementById("chart").dataset.candles) > 0);
    const symbol = await page.inputValue("#ticket-symbol");
    const prices = page.locator("#ticket-prices");
    const digits = Number(await prices.getAttribute("data-digits"));
    const stop = Number((Number(await prices.getAttribute("data-entry")) * 0.99).toFixed(digits));

    await page.fill("#ticket-stop", String(stop));
    await page.waitForFunction(() => Number(document.getElementById("ticket-risk").dataset.value) > 0);
    await page.click("#ticket-send-button");
    await page.click("#confirm-accept-button");
    const row = page.locator("#positions-body tr[data-ticket]");
    await row.first().waitFor();
    assert.equal(await row.count(), 1);
    const ticket = await row.first().getAttribute("data-ticket");
    const shownStop = async () =>
      Number((await page.locator(`#positions-body tr[data-ticket='${ticket}'] td[data-key='stop_loss']`).textContent()).trim());
    assert.ok(Math.abs((await shownStop()) - stop) <= stop * 1e-4, (await shownStop()) + " for " + stop);
    assert.equal(await steps.textOf(page, `#positions-body tr[data-ticket='${ticket}'] td[data-key='symbol']`), symbol);

    const moved = Number((stop * 1.002).toFixed(digits));
    await page.click(`#positions-body tr[data-ticket='${ticket}'] button[data-action='edit']`);
    const field = page.locator(`#positions-body tr[data-ticket='${ticket}'] td[data-key='stop_loss'] input`);
    await field.fill(String(moved));
    await field.press("Enter");
    await page.waitForFunction(
      ([target, wanted]) => {
        const shown = document.querySelector(`#positions-body tr[data-ticket='${target}'] td[data-key='stop_loss']`);
        return !shown.querySelector("input") && Math.abs(Number(shown.textContent) - wanted) <= wanted * 1e-4;
      },
      [ticket, moved],
    );

    await page.click(`#positions-body tr[data-ticket='${ticket}'] button[data-action='close']`);
    await page.click("#confirm-accept-button");
    await page.locator(`#positions-body tr[data-ticket='${ticket}']`).waitFor({ state: "detached" });
    await steps.assertNoError(page);
  });
});

describe("the MT5 link lost and back", () => {
  let home;
  let server;
  let session;

  before(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), "kelvoran-e2e-link-"));
    fs.writeFileSync(path.join(home, "link.token"), crypto.randomBytes(32).toString("hex") + "\n", { mode: 0o600 });
    server = await startTerminalServer({ home, tokenFile: path.join(home, "link.token") });
    session = await startSession();
  });

  after(async () => {
    await session.end();
    await server.stop();
  });

  it("says so in the header while it reconnects, then hides once it is back", { timeout: TEST_TIMEOUT_MS }, async () => {
    const { page, program } = session;
    await steps.connectThroughForm(page, program.address, async () => {
      await page.fill("#connection-terminal-path", server.linkPath);
      await page.locator("#connection-link-token-field").waitFor({ state: "visible" });
      await page.fill("#connection-link-token", fs.readFileSync(path.join(home, "link.token"), "utf8").trim());
    });
    const pill = page.locator("#link-state");
    assert.ok(await pill.isHidden());

    await server.stop({ keepHome: true });
    await pill.waitFor({ state: "visible" });
    await page.waitForFunction(() => /tentative/.test(document.getElementById("link-state").textContent));
    assert.match(await steps.textOf(page, "#link-state"), /^Lien MT5 perdu - reconnexion/);
    assert.ok(await pill.evaluate((element) => element.classList.contains("warn")));
    await page.waitForFunction(() => document.getElementById("live-dot").classList.contains("stale"));
    await page.waitForFunction(() => /Lien MT5 perdu/.test(document.getElementById("log").textContent));
    await steps.assertNoError(page);
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    for (const [width, height] of [[1280, 800], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(ARTIFACTS, `link-lost-${width}.png`) });
    }

    server = await startTerminalServer({ port: server.port, home, tokenFile: path.join(home, "link.token") });
    await pill.waitFor({ state: "hidden" });
    await page.waitForFunction(() => !document.getElementById("live-dot").classList.contains("stale"));
    await page.waitForFunction(() => /Lien MT5 retabli/.test(document.getElementById("log").textContent));
    await steps.assertNoError(page);
  });
});
