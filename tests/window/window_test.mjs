// The native window, end to end, on a virtual display with LANG=C.UTF-8 (the locale of many
// minimal systems, whose language tag "C" the page must not hand to the chart):
//   1. a headless run connects the simulator's demo account through the bridge, which saves it;
//   2. the window run reopens that saved account at bootstrap, and the page draws its chart;
//   3. no interface error reaches standard error, and SIGTERM ends the program with status 0.
// "Drawn" is read from the display itself: Xvfb keeps its screen in a file (-fbdir), and the chart's
// area (its own background colour) must hold pixels of both candle colours. No test-only behaviour
// is added to the program.
//
//   KELVORAN_PROGRAM=build/ci/kelvoran node tests/window/window_test.mjs
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const INTERFACE_LINE = /Interface: (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9a-f]+)/;
const INTERFACE_ERROR = "Erreur de l'interface";
const SCREEN = { width: 1920, height: 1080 };
// The colours of chart.js and style.css: the chart's background, up and down candles.
const CHART_BACKGROUND = 0x050f21;
const UP_CANDLE = 0x22d39b;
const DOWN_CANDLE = 0xff4d6a;
const MINIMUM_CANDLE_PIXELS = 40;
// Whole-program waits, bounded: start-up, first drawing (bootstrap, connection, first snapshot),
// then one more snapshot period (3 s) so that an error of a later refresh is reported too.
const START_TIMEOUT_MS = 30000;
const DRAW_TIMEOUT_MS = 45000;
const SETTLE_MS = 4000;
const STOP_TIMEOUT_MS = 15000;

const ARTIFACTS = path.join(path.dirname(new URL(import.meta.url).pathname), "artifacts");

const program = process.env.KELVORAN_PROGRAM;
if (!program || !fs.existsSync(program)) {
  throw new Error("KELVORAN_PROGRAM must name the built kelvoran program (with the window built in)");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fail(message) {
  throw new Error(message);
}

// Starts a child and keeps everything it writes; `exited` resolves with { code, signal }.
function start(command, args, options) {
  const child = spawn(command, args, options);
  const run = { child, stdout: "", stderr: "" };
  child.stdout?.on("data", (chunk) => (run.stdout += chunk.toString()));
  child.stderr?.on("data", (chunk) => (run.stderr += chunk.toString()));
  run.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  run.running = () => child.exitCode === null && child.signalCode === null;
  return run;
}

async function stopWithSigterm(run, name) {
  if (!run.running()) fail(`${name} ended before SIGTERM: ${JSON.stringify(await run.exited)}\n${run.stderr}`);
  run.child.kill("SIGTERM");
  const timer = setTimeout(() => run.child.kill("SIGKILL"), STOP_TIMEOUT_MS);
  const result = await run.exited;
  clearTimeout(timer);
  if (result.code !== 0) fail(`${name} ended with ${JSON.stringify(result)} after SIGTERM\n${run.stderr}`);
}

// A virtual display of its own; Xvfb writes the display number it chose on descriptor 3.
async function startDisplay(framebufferFolder) {
  const screen = `${SCREEN.width}x${SCREEN.height}x24`;
  const display = start("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-fbdir", framebufferFolder, "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb gave no display number:\n" + display.stderr)), START_TIMEOUT_MS);
    display.child.stdio[3].on("data", (chunk) => {
      text += chunk.toString();
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    display.exited.then((result) => reject(new Error(`Xvfb ended: ${JSON.stringify(result)}\n${display.stderr}`)));
  });
  return { run: display, name: ":" + number, framebuffer: path.join(framebufferFolder, "Xvfb_screen0") };
}

// The screen as { width, height, pixels: 0xRRGGBB by row } from Xvfb's XWD file.
function readScreen(file) {
  const data = fs.readFileSync(file);
  const field = (index) => data.readUInt32BE(index * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const byteOrder = field(7);  // 0: least significant byte first
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const colours = field(19);
  if (bitsPerPixel !== 32) fail("unexpected screen format: " + bitsPerPixel + " bits per pixel");
  const shifts = [field(14), field(15), field(16)].map((mask) => Math.log2(mask & -mask));
  const start = headerSize + colours * 12;
  const pixels = new Int32Array(width * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const offset = start + y * bytesPerLine + x * 4;
      const value = byteOrder === 0 ? data.readUInt32LE(offset) : data.readUInt32BE(offset);
      pixels[y * width + x] = (((value >>> shifts[0]) & 0xff) << 16) | (((value >>> shifts[1]) & 0xff) << 8) |
        ((value >>> shifts[2]) & 0xff);
    }
  }
  return { width, height, pixels };
}

// The chart's area: the bounding box of the largest connected patch of its background colour (the
// candles are holes in it). Other patches of that colour (borders, the page's header) are far smaller.
function chartArea({ width, height, pixels }) {
  const seen = new Uint8Array(width * height);
  const stack = new Int32Array(width * height);
  let best = null;
  for (let first = 0; first < pixels.length; first += 1) {
    if (seen[first] || pixels[first] !== CHART_BACKGROUND) continue;
    const box = { size: 0, left: width, right: -1, top: height, bottom: -1 };
    let depth = 0;
    stack[depth++] = first;
    seen[first] = 1;
    while (depth > 0) {
      const index = stack[--depth];
      const x = index % width;
      const y = (index - x) / width;
      box.size += 1;
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
      for (const next of [x > 0 ? index - 1 : -1, x + 1 < width ? index + 1 : -1, index - width, index + width]) {
        if (next < 0 || next >= pixels.length || seen[next] || pixels[next] !== CHART_BACKGROUND) continue;
        seen[next] = 1;
        stack[depth++] = next;
      }
    }
    if (!best || box.size > best.size) best = box;
  }
  return best;
}

// Candle pixels of each colour inside the chart's area.
function chartCandles(screen) {
  const counts = { up: 0, down: 0 };
  const area = chartArea(screen);
  if (!area) return counts;
  for (let y = area.top; y <= area.bottom; y += 1) {
    for (let x = area.left; x <= area.right; x += 1) {
      const colour = screen.pixels[y * screen.width + x];
      if (colour === UP_CANDLE) counts.up += 1;
      else if (colour === DOWN_CANDLE) counts.down += 1;
    }
  }
  return counts;
}

function chartDrawn(framebuffer) {
  if (!fs.existsSync(framebuffer)) return false;
  const counts = chartCandles(readScreen(framebuffer));
  return counts.up >= MINIMUM_CANDLE_PIXELS && counts.down >= MINIMUM_CANDLE_PIXELS;
}

async function saveDemoAccount(environment) {
  const headless = start(program, ["--headless", "--port", "0"], { env: environment, stdio: ["ignore", "pipe", "pipe"] });
  try {
    const deadline = Date.now() + START_TIMEOUT_MS;
    let match = null;
    while (!(match = INTERFACE_LINE.exec(headless.stdout)) && headless.running() && Date.now() < deadline) await sleep(100);
    if (!match) fail("the headless run printed no interface address:\n" + headless.stdout + headless.stderr);
    const [, origin, token] = match;
    const form = {
      platform: "MT5", broker: "", server: "Kelvoran-Demo", login: 70001, password: "fenetre-essai-7",
      terminal_path: "", account_mode: "demo",
    };
    const response = await fetch(origin + "/api/connect", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kelvoran-Token": token },
      body: JSON.stringify([form]),
    });
    const reply = await response.json();
    if (response.status !== 200 || reply.connected !== true) {
      fail(`the demo account did not connect: ${response.status} ${JSON.stringify(reply)}`);
    }
  } finally {
    if (headless.running()) await stopWithSigterm(headless, "the headless run");
  }
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), "kelvoran-window-home-"));
const framebufferFolder = fs.mkdtempSync(path.join(os.tmpdir(), "kelvoran-window-screen-"));
let display = null;
let window = null;
try {
  const environment = { ...process.env, HOME: home, APPDATA: home, LOCALAPPDATA: home, LANG: "C.UTF-8" };
  delete environment.LC_ALL;
  delete environment.LANGUAGE;
  delete environment.WAYLAND_DISPLAY;
  await saveDemoAccount(environment);

  display = await startDisplay(framebufferFolder);
  window = start(program, ["--port", "0"], { env: { ...environment, DISPLAY: display.name }, stdio: ["ignore", "pipe", "pipe"] });
  const deadline = Date.now() + DRAW_TIMEOUT_MS;
  let drawn = false;
  while (!drawn && window.running() && Date.now() < deadline && !window.stderr.includes(INTERFACE_ERROR)) {
    await sleep(1000);
    drawn = chartDrawn(display.framebuffer);
  }
  if (window.stdout.includes("Interface: ")) fail("the program ran headless although a display was given");
  if (drawn) await sleep(SETTLE_MS);
  const problem = window.stderr.includes(INTERFACE_ERROR)
    ? "the page reported an interface error"
    : drawn ? null : `the window drew no chart within ${DRAW_TIMEOUT_MS / 1000} s`;
  if (problem) {
    // The screen as it was, for a look with any XWD viewer (for example `convert screen.xwd screen.png`).
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    fs.copyFileSync(display.framebuffer, path.join(ARTIFACTS, "screen.xwd"));
    fail(`${problem} (screen kept in ${ARTIFACTS}/screen.xwd); standard error:\n${window.stderr}`);
  }
  await stopWithSigterm(window, "the window run");
  console.log("window test passed: the saved account reopened, the chart drew, SIGTERM ended with 0");
} finally {
  if (window?.running()) window.child.kill("SIGKILL");
  if (display?.run.running()) {
    display.run.child.kill("SIGTERM");
    await display.run.exited;
  }
  fs.rmSync(home, { recursive: true, force: true });
  fs.rmSync(framebufferFolder, { recursive: true, force: true });
}
