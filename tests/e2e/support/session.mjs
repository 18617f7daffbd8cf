// One browser test's session: its own program on a fresh home folder and its own browser on a fresh
// profile, so a failing test never leaves state behind for the next one, and the checks every
// session must pass once it ends.
import assert from "node:assert/strict";
import { startBrowser, startProgram } from "./program.mjs";
import { PASSWORD } from "./page_steps.mjs";

// One window size for every file, so what a test finds on screen means the same in each.
const VIEWPORT = { width: 1180, height: 720 };
const STEP_TIMEOUT_MS = 30000;  // a bound on a stuck step, never a measure of speed
const INTERFACE_ERROR = "Erreur de l'interface";
const POLICY_VIOLATION = "Violation de la politique de securite: ";

// Resolves with { program, browser, page, pageErrors, policyViolations, end() } once both run; `files` goes to
// startProgram. A test adds its own page listeners before it opens the page. Nothing stays running
// if the browser cannot start.
export async function startSession({ files } = {}) {
  const program = await startProgram({ files });
  let browser;
  try {
    browser = await startBrowser(VIEWPORT);
  } catch (error) {
    await program.stop();
    throw error;
  }
  const page = browser.page;
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  // The page is served with a Content-Security-Policy and must need no exception to it: every
  // violation is reported, by the page's own event and by Chromium's console message.
  const policyViolations = [];
  await page.addInitScript((prefix) => {
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(prefix + event.violatedDirective + " " + event.blockedURI + " " + event.sourceFile + ":" + event.lineNumber);
    });
  }, POLICY_VIOLATION);
  page.on("console", (message) => {
    const text = message.text();
    if (text.startsWith(POLICY_VIOLATION) || text.includes("Content Security Policy")) policyViolations.push(text);
  });

  let ended = false;
  // Stops the browser, then the program, and checks the end of the session: a clean exit after
  // SIGTERM, the password neither stored in clear nor in the program's output, no violation of the
  // page's Content-Security-Policy, and (unless the test provokes them) no interface error reported
  // and none in the page. Ending twice does nothing, so an afterEach can end whatever session the
  // test left.
  async function end({ interfaceErrorsExpected = false } = {}) {
    if (ended) return;
    ended = true;
    let storedInClear;
    let exit;
    try {
      await browser.stop();
    } finally {
      storedInClear = program.homeHolds(PASSWORD);
      exit = await program.stop();
    }
    const output = program.output();
    assert.ok(!storedInClear, "the password was stored in clear");
    assert.equal(exit.code, 0, "program exit after SIGTERM:\n" + output);
    assert.ok(!output.includes(PASSWORD), "the password reached the program's output");
    assert.deepEqual(policyViolations, [], "the page needed an exception to its Content-Security-Policy");
    if (interfaceErrorsExpected) return;
    assert.ok(!output.includes(INTERFACE_ERROR), "the page reported an interface error:\n" + output);
    assert.deepEqual(pageErrors, []);
  }

  return { program, browser, page, pageErrors, policyViolations, end };
}
