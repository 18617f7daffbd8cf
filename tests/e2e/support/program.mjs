// Starts the real program headless on a fresh temporary home folder and Debian's Chromium on a
// fresh profile, for the browser tests. Everything started here is stopped by the returned
// stop functions; the temporary folders are removed.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const INTERFACE_LINE = /Interface: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/;
const START_TIMEOUT_MS = 30000;
const STOP_TIMEOUT_MS = 10000;

// The flags this machine's closed network needs: nothing may try to reach outside.
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export function programPath() {
  const program = process.env.KELVORAN_PROGRAM;
  if (!program) throw new Error("KELVORAN_PROGRAM must name the built kelvoran program");
  if (!fs.existsSync(program)) throw new Error("KELVORAN_PROGRAM not found: " + program);
  return program;
}

// Resolves with { address, output(), waitForOutput(), homeHolds(), stop() } once the program printed
// its interface address. `files` maps paths inside the fresh home folder to the text they hold
// before the program starts (the simulator's settings, for example).
export async function startProgram({ files = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "kelvoran-e2e-home-"));
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(home, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
  const child = spawn(programPath(), ["--headless", "--port", "0"], {
    env: { ...process.env, HOME: home, APPDATA: home, LOCALAPPDATA: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const outputWaiters = new Set();
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no interface address within 30 s:\n" + output)), START_TIMEOUT_MS);
    const collect = (chunk) => {
      output += chunk.toString();
      for (const waiter of outputWaiters) waiter();
      const match = INTERFACE_LINE.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on("data", collect);
    child.stderr.on("data", collect);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error("program ended before serving (" + (signal || code) + "):\n" + output));
    });
  });
  async function stop() {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), STOP_TIMEOUT_MS);
    const result = await exited;
    clearTimeout(timer);
    fs.rmSync(home, { recursive: true, force: true });
    return result;
  }
  // Whether any file of the temporary home folder holds `text` (a secret must never be stored).
  function homeHolds(text) {
    const wanted = Buffer.from(text);
    const files = fs.readdirSync(home, { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile());
    return files.some((entry) => fs.readFileSync(path.join(entry.parentPath ?? entry.path, entry.name)).includes(wanted));
  }
  // Resolves with the first match of `pattern` in the program's output, once it is there (the
  // test's own timeout bounds the wait).
  function waitForOutput(pattern) {
    return new Promise((resolve) => {
      const check = () => {
        const match = pattern.exec(output);
        if (!match) return false;
        outputWaiters.delete(check);
        resolve(match);
        return true;
      };
      if (!check()) outputWaiters.add(check);
    });
  }
  return { address, output: () => output, waitForOutput, homeHolds, stop };
}

// Resolves with { page, stop() }: one page at the given viewport, on an empty profile.
export async function startBrowser(viewport) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kelvoran-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport,
  });
  const page = context.pages()[0] || (await context.newPage());
  async function stop() {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return { page, stop };
}
