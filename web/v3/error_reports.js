// Interface errors: their text and the limit on how many the page reports to the program. No DOM.

export const INTERFACE_ERROR_PREFIX = "Erreur de l'interface: ";

// The text of a failure caught by the page or of a rejection reason: "TypeError: x is undefined".
export function failureText(failure) {
  if (failure instanceof Error) return String(failure);
  if (failure && typeof failure === "object" && typeof failure.message === "string") return failure.message;
  return String(failure);
}

// The text of a window "error" event, with the file and line where the page's code failed.
export function errorEventText(event) {
  const message = event && typeof event.message === "string" && event.message
    ? event.message
    : failureText(event && event.error);
  if (!event || typeof event.filename !== "string" || !event.filename) return message;
  const file = event.filename.slice(event.filename.lastIndexOf("/") + 1);
  return message + " (" + file + ":" + event.lineno + ":" + event.colno + ")";
}

// At most `budget` distinct texts per window of `windowMs` (of the `now` clock, in ms): a page
// caught in a loop of errors reports a few and then stays quiet, and the same text is reported
// once per window.
export class ReportLimiter {
  constructor({ budget = 5, windowMs = 60000, now = () => globalThis.performance.now() } = {}) {
    this.budget = budget;
    this.windowMs = windowMs;
    this.now = now;
    this.windowStart = null;
    this.reported = new Set();
  }

  allow(text) {
    const now = this.now();
    if (this.windowStart === null || now - this.windowStart >= this.windowMs) {
      this.windowStart = now;
      this.reported.clear();
    }
    if (this.reported.has(text) || this.reported.size >= this.budget) return false;
    this.reported.add(text);
    return true;
  }
}
