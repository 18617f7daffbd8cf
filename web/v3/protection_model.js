// The protection of open positions as the page reads it, without the DOM: which log lines are
// protection events, which position each names, and what the positions table shows beside a stop.
//
// The program's protection pass (profit protection and structural management) writes its events
// to the message log that `snapshot` drains; they are the only place that says why a stop moved.
// Each line comes as an entry { kind, text, ticket, event, label, stop }: the program says which
// position it is about and what happened to it, so the page never reads the French text for it.
// Texts are shown as text, never trusted as markup.

import { decisionLabel, entryLabel } from "./labels.js";

// Kinds of protection events; the log gives each its own look.
export const PROTECTION_KINDS = ["stop", "close", "simulation", "refused", "warning"];

function ticketOf(value) {
  return Number.isSafeInteger(value) && value > 0 ? String(value) : null;
}

// { kind, ticket (text or null), label, stop? } for a line that reports a protection event, null
// for any other line. `label` is what the positions table shows beside the stop: the protection's
// own name for a placed stop ("SL urgence", "Stop suiveur 0.5R apres 1.5R", "break-even 1R", ...).
export function protectionEvent(entry) {
  if (!entry || typeof entry !== "object" || !PROTECTION_KINDS.includes(entry.event)) return null;
  // A management decision reads from its codes ("Simulation: reduction a -0,23 R"), not as the
  // program's coded label ("SIMULATION REDUCE MULTIPLE_OPPOSITE_SIGNALS a -0.23R").
  const decision = decisionLabel(entry.decision);
  const event = { kind: entry.event, ticket: ticketOf(entry.ticket), label: decision ? decision.short : String(entry.label ?? "") };
  if (entry.event === "stop") event.stop = Number.isFinite(entry.stop) ? entry.stop : null;
  return event;
}

// The text of an entry as the log shows it.
export function entryText(entry) {
  return entry && typeof entry === "object" ? String(entry.text ?? "").trim() : "";
}

// The latest protection event of each position, from the log entries in the order they arrived.
// Tickets are never reused, so an entry of a closed position is harmless; the oldest entries go
// once `capacity` positions are remembered, which bounds a long session.
export class ProtectionLabels {
  constructor(capacity = 200) {
    this.capacity = capacity;
    this.byTicket = new Map();
  }

  // Reads a batch of log entries; returns the tickets whose label changed.
  read(entries) {
    const changed = new Set();
    for (const entry of Array.isArray(entries) ? entries : []) {
      const event = protectionEvent(entry);
      if (!event || event.ticket === null) continue;
      this.byTicket.delete(event.ticket);  // re-inserted last: the newest stays longest
      const worded = entryLabel(entry);
      const message = worded ? worded.text + " \u00b7 " + worded.title : entryText(entry);
      this.byTicket.set(event.ticket, { kind: event.kind, label: event.label, message });
      changed.add(event.ticket);
    }
    while (this.byTicket.size > this.capacity) this.byTicket.delete(this.byTicket.keys().next().value);
    return [...changed];
  }

  // { kind, label, message } or null.
  of(ticket) {
    return this.byTicket.get(String(ticket)) ?? null;
  }

  clear() {
    this.byTicket.clear();
  }
}

function stopValue(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// Remembers each shown position's stop and says which stops moved since the last reading. A
// position seen for the first time has not moved; one without stop (0) that gets one has.
export class StopWatch {
  constructor() {
    this.stops = new Map();
  }

  // Returns the tickets whose stop differs from the last reading; forgets positions gone.
  moved(positions) {
    const next = new Map();
    const tickets = [];
    for (const position of Array.isArray(positions) ? positions : []) {
      if (!position || typeof position !== "object") continue;
      const ticket = String(position.ticket);
      const stop = stopValue(position.stop_loss);
      if (this.stops.has(ticket) && this.stops.get(ticket) !== stop) tickets.push(ticket);
      next.set(ticket, stop);
    }
    this.stops = next;
    return tickets;
  }

  clear() {
    this.stops.clear();
  }
}
