// Page steps every browser test file uses: reading a text, waiting for one, the error banner, and
// the connection form filled with the test program's account password.
import assert from "node:assert/strict";

// The password the tests type into the connection form; they check it never shows in clear.
export const PASSWORD = "e2e-Secret-7391";

export async function textOf(page, selector) {
  return (await page.locator(selector).textContent()).trim();
}

export async function waitForText(page, selector, expected) {
  await page.waitForFunction(
    ([target, text]) => document.querySelector(target)?.textContent.trim() === text,
    [selector, expected],
  );
}

export async function assertNoError(page) {
  assert.ok(await page.locator("#error-banner").isHidden(), "no error: " + (await textOf(page, "#error-text")));
}

// Sends the connection form with the password (the other fields as the page pre-fills them, or as
// the caller set them) and waits for the session view.
export async function submitConnectionForm(page) {
  await page.fill("#connection-password", PASSWORD);
  await page.click("#connect-button");
  await page.locator("#session-view").waitFor({ state: "visible" });
}

// Opens the page, waits for its empty connection form, and connects through it; `fill` sets other
// fields first.
export async function connectThroughForm(page, address, fill = async () => {}) {
  await page.goto(address);
  await page.locator("#connection-message").filter({ hasText: "Configurez" }).waitFor();
  await fill();
  await submitConnectionForm(page);
}

// The page's calls of `operations` (names of /api operations), recorded as it sends them, in
// order: [operation, arguments, reply], the reply filled in once it comes (null until then, or
// when it never reads).
export function recordCalls(page, operations) {
  const calls = [];
  page.on("request", (request) => {
    const match = /\/api\/([a-z_]+)$/.exec(request.url());
    if (!match || !operations.includes(match[1])) return;
    const entry = [match[1], JSON.parse(request.postData() || "[]"), null];
    calls.push(entry);
    request.response().then((response) => response?.json()).then((reply) => { entry[2] = reply; }).catch(() => {});
  });
  return calls;
}

// The arguments of each recorded call of `operation`, in order.
export function sentArguments(calls, operation) {
  return calls.filter(([name]) => name === operation).map(([, args]) => args);
}
