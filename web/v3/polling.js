// The poller behind the live panels. No DOM: the timers are injectable, so tests drive it by hand.
//
// Runs `task` every `interval` ms after the previous run ended, so calls never pile up behind a
// busy application. `task(isCurrent)` must check isCurrent() before showing a reply, since the
// poller may have been stopped or restarted meanwhile. A failing run goes to `onFailure` (a failed
// call has shown itself already; anything else is the page's own fault and must be seen), and the
// next run tries again.

const browserTimers = {
  setTimeout: (callback, delay) => globalThis.setTimeout(callback, delay),
  clearTimeout: (timer) => globalThis.clearTimeout(timer),
};

export class Poller {
  constructor(task, interval, { onFailure = () => {}, timers = browserTimers } = {}) {
    this.task = task;
    this.interval = interval;
    this.onFailure = onFailure;
    this.timers = timers;
    this.round = null;
    this.timer = null;
  }

  start() {
    this.stop();
    this.round = { running: false, again: false };
    this.run(this.round);
  }

  stop() {
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.round = null;
  }

  // Runs at once, or right after the run in progress.
  now() {
    const round = this.round;
    if (!round) return;
    if (round.running) {
      round.again = true;
      return;
    }
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.run(round);
  }

  async run(round) {
    round.running = true;
    try {
      await this.task(() => round === this.round);
    } catch (failure) {
      try {
        this.onFailure(failure);
      } catch (ignored) {
        // A failing failure handler must not stop the polling.
      }
    } finally {
      round.running = false;
    }
    if (round !== this.round) return;
    if (round.again) {
      round.again = false;
      this.run(round);
    } else {
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.run(round);
      }, this.interval);
    }
  }
}
