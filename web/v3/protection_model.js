// The protection of open positions as the page reads it, without the DOM: which log lines are
// protection events, which position each names, and what the positions table shows beside a stop.
//
// The program's protection pass (profit protection and structural management) writes its events
// to the message log that `snapshot` drains; they are the only place that says why a stop moved.
// A line names its position by "#{ticket}", except a refused or unsent stop request, which writes
// "Protection {ticket} ...". Lines are read, never trusted as markup.

// Kinds of protection lines; the log gives each its own look.
export const PROTECTION_KINDS = ["stop", "close", "simulation", "refused", "warning"];

const STOP_PLACED = /^(.+?) place a (\S+) sur (.+) #(\d+)$/;
const STOP_REFUSED = /^Protection (\d+) (refusee|non envoyee)(?::|$)/;
const CASH_CLOSE = /^Repli gain monetaire /;
const RAPID_CLOSE = /^Retournement rapide: /;
const SIMULATION = /^SIMULATION #(\d+): (.*)$/;
const MANAGEMENT = /^Gestion #(\d+)( indisponible)?:/;
const PASS_NOTICE = /^(Protection en attente|Gestion des sorties en attente|Protection AUTO|Protection spike AUTO):/;
const ANY_TICKET = /#(\d+)\b/;

function ticketIn(line) {
  const match = ANY_TICKET.exec(line);
  return match ? match[1] : null;
}

// { kind, ticket (text or null), label, stop? } for a protection line, null for any other line.
// `label` is what the positions table shows beside the stop: the protection's own name for a
// placed stop ("SL urgence", "Stop suiveur 0.5R apres 1.5R", "break-even 1R", ...).
export function protectionEvent(line) {
  const text = String(line ?? "").trim();
  let match = STOP_PLACED.exec(text);
  if (match) {
    const stop = Number(match[2]);
    return { kind: "stop", ticket: match[4], label: match[1], stop: Number.isFinite(stop) ? stop : null };
  }
  match = STOP_REFUSED.exec(text);
  if (match) return { kind: "refused", ticket: match[1], label: "Protection " + match[2] };
  if (CASH_CLOSE.test(text)) return { kind: "close", ticket: ticketIn(text), label: "Repli gain monetaire" };
  if (RAPID_CLOSE.test(text)) return { kind: "close", ticket: ticketIn(text), label: "Retournement rapide" };
  match = SIMULATION.exec(text);
  if (match) return { kind: "simulation", ticket: match[1], label: "SIMULATION " + match[2] };
  match = MANAGEMENT.exec(text);
  if (match) return { kind: "warning", ticket: match[1], label: match[2] ? "Gestion indisponible" : "Gestion en erreur" };
  if (PASS_NOTICE.test(text)) return { kind: "warning", ticket: null, label: text };
  return null;
}

// The latest protection event of each position, from the log lines in the order they arrived.
// Tickets are never reused, so an entry of a closed position is harmless; the oldest entries go
// once `capacity` positions are remembered, which bounds a long session.
export class ProtectionLabels {
  constructor(capacity = 200) {
    this.capacity = capacity;
    this.byTicket = new Map();
  }

  // Reads a batch of log lines; returns the tickets whose label changed.
  read(lines) {
    const changed = new Set();
    for (const line of Array.isArray(lines) ? lines : []) {
      const event = protectionEvent(line);
      if (!event || event.ticket === null) continue;
      this.byTicket.delete(event.ticket);  // re-inserted last: the newest stays longest
      this.byTicket.set(event.ticket, { kind: event.kind, label: event.label, message: String(line).trim() });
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
