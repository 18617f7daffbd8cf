// The journal's logic, without the DOM: each line with its time and kind, the filter by kind, and the
// export of the session's lines as CSV.
//
// A line of the program comes from the snapshot's `log_entries` ({ kind, text, time, ... }: the
// kind and the time it was written are typed, the page never reads them from the text); a line of
// the page's own (connection, settings, failures) has the kind "page" and a tone. Filters read the
// kinds only.

// The program's kinds, with the word the journal's export writes for each.
export const KIND_NAMES = {
  order: "Ordre",
  protection: "Protection",
  management: "Gestion",
  automatic_state: "AUTO",
  connection: "Connexion",
  simulator: "Simulateur",
  error: "Erreur",
  page: "Page",
};

// The filter's choices: each keeps the lines of its kinds; "errors" also keeps the page's failures.
export const JOURNAL_FILTERS = [
  { id: "all", label: "Tout", kinds: null },
  { id: "orders", label: "Ordres", kinds: ["order"] },
  { id: "protection", label: "Protection", kinds: ["protection", "management"] },
  { id: "automatic", label: "Trading automatique", kinds: ["automatic_state"] },
  { id: "errors", label: "Erreurs", kinds: ["error"] },
];

function validDate(value) {
  return value instanceof Date && Number.isFinite(value.getTime());
}

// When the program wrote a line: its "time" ("2026-12-16T18:42:13.123456Z"), or the moment the page
// received it for a line that has none.
export function entryTime(entry, received) {
  const stamp = typeof entry?.time === "string" ? entry.time : "";
  if (/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/.test(stamp)) {
    // Date reads milliseconds only; the microseconds change nothing at this precision.
    const date = new Date(stamp.replace(/(\.\d{3})\d+Z$/, "$1Z"));
    if (validDate(date)) return date;
  }
  return received;
}

// A journal line: { time, kind, tone, text, title, terminalWords }. `text` is what the line shows
// (the program's text, or the label the page gives a typed entry); `title` what its tooltip adds
// (codes); `terminalWords` the terminal's own comment the text quotes, shown as the terminal's.
export function applicationLine(entry, received, { text, title = "" } = {}) {
  const kind = Object.hasOwn(KIND_NAMES, entry?.kind) && entry.kind !== "page" ? entry.kind : "error";
  return {
    time: entryTime(entry, received),
    kind,
    tone: kind === "error" ? "bad" : "",
    text: text ?? String(entry?.text ?? "").trim(),
    title,
    terminalWords: typeof entry?.terminal_words === "string" ? entry.terminal_words : "",
  };
}

// tone: "info", "good" or "bad"; `terminalWords`: the terminal's comment the text quotes, if any.
export function pageLine(text, tone, time, terminalWords = "") {
  return {
    time, kind: "page", tone: tone === "info" ? "" : tone, text: String(text), title: "",
    terminalWords: typeof terminalWords === "string" ? terminalWords : "",
  };
}

export function matchesFilter(line, filterId) {
  const filter = JOURNAL_FILTERS.find((choice) => choice.id === filterId);
  if (!filter || filter.kinds === null) return true;
  if (filter.kinds.includes(line.kind)) return true;
  return filterId === "errors" && line.tone === "bad";
}

// The session's lines, oldest first, for the export: the panel shows only its last lines, the
// export has them all, up to `capacity` (a long session drops its oldest).
export class JournalBook {
  constructor(capacity = 5000) {
    this.capacity = capacity;
    this.entries = [];
  }

  add(line) {
    this.entries.push(line);
    if (this.entries.length > this.capacity) this.entries.splice(0, this.entries.length - this.capacity);
  }

  // In the order things happened (a line drained late may be older than the page's last one).
  lines() {
    return this.entries.slice().sort((left, right) => left.time - right.time);
  }
}

// A spreadsheet reads a cell that starts with =, +, - or @ as a formula (and a tab or a carriage
// return lets one through): such a cell gets a leading apostrophe, so a symbol or a message can
// never run as one. Every cell is quoted.
export function csvCell(value) {
  let text = String(value ?? "");
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return '"' + text.replace(/"/g, '""') + '"';
}

function two(number) {
  return String(number).padStart(2, "0");
}

// "2026-12-16 18:42:13", in the page's local time, as the journal shows it.
export function csvTime(date) {
  if (!validDate(date)) return "";
  return date.getFullYear() + "-" + two(date.getMonth() + 1) + "-" + two(date.getDate()) + " " +
    two(date.getHours()) + ":" + two(date.getMinutes()) + ":" + two(date.getSeconds());
}

// The CSV of journal lines: a header, then one row per line (time, kind, text, codes), CRLF ends.
export function journalCsv(lines) {
  const rows = [["heure", "type", "message", "codes"]];
  for (const line of lines) rows.push([csvTime(line.time), KIND_NAMES[line.kind] ?? line.kind, line.text, line.title]);
  return rows.map((row) => row.map(csvCell).join(",")).join("\r\n") + "\r\n";
}

// "journal-kelvoran-20261216-184213.csv".
export function csvFileName(date) {
  const stamp = csvTime(date).replace(/[-:]/g, "").replace(" ", "-");
  return "journal-kelvoran-" + stamp + ".csv";
}
