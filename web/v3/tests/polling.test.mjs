// The poller, driven by hand-held timers and tasks that finish when the test says so.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { Poller } from "../polling.js";

// Timers that only fire when the test calls fire().
function manualTimers() {
  const pending = new Map();
  let next = 1;
  return {
    setTimeout(callback, delay) {
      pending.set(next, { callback, delay });
      return next++;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    delays: () => [...pending.values()].map((timer) => timer.delay),
    fire() {
      const timers = [...pending.values()];
      pending.clear();
      for (const timer of timers) timer.callback();
    },
  };
}

// A task whose runs each wait until the test finishes them.
function heldTask() {
  const runs = [];
  const task = (isCurrent) => new Promise((resolve, reject) => runs.push({ isCurrent, resolve, reject }));
  return { task, runs };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

describe("Poller", () => {
  it("runs at once, then once per interval after each run has ended", async () => {
    const timers = manualTimers();
    const { task, runs } = heldTask();
    const poller = new Poller(task, 500, { timers });
    poller.start();
    assert.equal(runs.length, 1);
    assert.deepEqual(timers.delays(), [], "no run is due while one is in progress");
    runs[0].resolve();
    await settle();
    assert.deepEqual(timers.delays(), [500]);
    timers.fire();
    assert.equal(runs.length, 2);
    assert.deepEqual(timers.delays(), []);
  });

  it("asked again during a run, runs once more right after it", async () => {
    const timers = manualTimers();
    const { task, runs } = heldTask();
    const poller = new Poller(task, 3000, { timers });
    poller.start();
    poller.now();
    poller.now();
    assert.equal(runs.length, 1, "never two runs at once");
    runs[0].resolve();
    await settle();
    assert.equal(runs.length, 2, "the asked run follows at once, and only one");
    assert.deepEqual(timers.delays(), []);
    runs[1].resolve();
    await settle();
    assert.deepEqual(timers.delays(), [3000]);
  });

  it("asked while waiting, runs at once instead of at the next interval", async () => {
    const timers = manualTimers();
    const { task, runs } = heldTask();
    const poller = new Poller(task, 3000, { timers });
    poller.start();
    runs[0].resolve();
    await settle();
    poller.now();
    assert.equal(runs.length, 2);
    assert.deepEqual(timers.delays(), [], "the waiting run was cancelled");
  });

  it("stopped during a run, tells the run it is stale and schedules nothing", async () => {
    const timers = manualTimers();
    const { task, runs } = heldTask();
    const poller = new Poller(task, 500, { timers });
    poller.start();
    assert.equal(runs[0].isCurrent(), true);
    poller.stop();
    poller.now();
    assert.equal(runs[0].isCurrent(), false);
    runs[0].resolve();
    await settle();
    assert.equal(runs.length, 1);
    assert.deepEqual(timers.delays(), []);
  });

  it("restarted during a run, lets only the new round go on", async () => {
    const timers = manualTimers();
    const { task, runs } = heldTask();
    const poller = new Poller(task, 500, { timers });
    poller.start();
    poller.start();
    assert.equal(runs[0].isCurrent(), false);
    assert.equal(runs[1].isCurrent(), true);
    runs[0].resolve();
    runs[1].resolve();
    await settle();
    assert.deepEqual(timers.delays(), [500], "one timer, for the new round");
  });

  it("hands a failing run to onFailure and goes on polling", async () => {
    const timers = manualTimers();
    const { task, runs } = heldTask();
    const failures = [];
    const poller = new Poller(task, 500, {
      timers,
      onFailure: (failure) => {
        failures.push(failure.message);
        throw new Error("the handler fails too");
      },
    });
    poller.start();
    runs[0].reject(new TypeError("chart exploded"));
    await settle();
    assert.deepEqual(failures, ["chart exploded"]);
    assert.deepEqual(timers.delays(), [500]);
    timers.fire();
    assert.equal(runs.length, 2);
  });
});
