// The journal panel: lines drained from the program by each snapshot, plus the page's own events
// (connection, settings, failures). Every line shows its time (the program's, when it wrote the
// line); the newest is at the bottom and only the last MAXIMUM_LINES stay in the panel, while the
// session's lines are kept for the CSV export. A filter shows the lines of one kind. Lines are text
// nodes only, never parsed as markup. Protection events (stops placed or moved, protective closes,
// simulated exits, refusals) stand out by their kind; a management decision reads as a sentence
// from its typed fields, and the terminal's own comment a line quotes is set apart as its words
// (labels.js). Its logic is in journal_model.js.

import { clockTime } from "./format.js";
import { entryText, protectionEvent } from "./protection_model.js";
import { TERMINAL_WORDS_TITLE, entryLabel, terminalWordsParts } from "./labels.js";
import { saveTextFile, setTextParts } from "./dom.js";
import {
  JOURNAL_FILTERS, JournalBook, applicationLine, csvFileName, journalCsv, matchesFilter, pageLine,
} from "./journal_model.js";

const MAXIMUM_LINES = 400;
const list = document.getElementById("log");
const filterSelect = document.getElementById("log-filter");
const exportButton = document.getElementById("log-export");
const book = new JournalBook();
let filterId = "all";

function scrolledToBottom() {
  return list.scrollHeight - list.scrollTop - list.clientHeight < 24;
}

function appendLine(line, className) {
  book.add(line);
  const item = document.createElement("li");
  item.className = className;
  item.dataset.kind = line.kind;
  item.hidden = !matchesFilter(line, filterId);
  const time = document.createElement("time");
  time.className = "log-time";
  time.dateTime = line.time.toISOString();
  time.textContent = clockTime(line.time);
  const text = document.createElement("span");
  text.className = "log-text";
  setTextParts(text, terminalWordsParts(line.text, line.terminalWords), TERMINAL_WORDS_TITLE);
  if (line.title) item.title = line.title;
  item.append(time, " ", text);
  item.journalLine = line;
  // A program's line drained after a line of the page's own may be older: the panel reads in the
  // order things happened.
  let after = list.lastElementChild;
  while (after && after.journalLine && after.journalLine.time > line.time) after = after.previousElementSibling;
  list.insertBefore(item, after ? after.nextElementSibling : list.firstElementChild);
}

export function addApplicationLines(entries) {
  if (!Array.isArray(entries) || entries.length === 0) return;
  const follow = scrolledToBottom();
  const received = new Date();
  for (const entry of entries) {
    const event = protectionEvent(entry);
    const label = entryLabel(entry);
    const line = applicationLine(entry, received, label ? label : { text: entryText(entry) });
    const kind = event ? "application protection protection-" + event.kind : "application";
    appendLine(line, line.tone === "bad" ? kind + " bad" : kind);
  }
  trimAndFollow(follow);
}

// kind: "info", "good" or "bad"; `terminalWords`: the terminal's comment the text quotes, if any.
export function addPageLine(text, kind = "info", terminalWords = "") {
  const follow = scrolledToBottom();
  appendLine(pageLine(text, kind, new Date(), terminalWords), kind);
  trimAndFollow(follow);
}

function trimAndFollow(follow) {
  while (list.children.length > MAXIMUM_LINES) list.removeChild(list.firstChild);
  if (follow) list.scrollTop = list.scrollHeight;
}

function applyFilter() {
  filterId = filterSelect.value;
  for (const item of list.children) item.hidden = !matchesFilter(item.journalLine, filterId);
  list.scrollTop = list.scrollHeight;
}

// The session's lines as a CSV file the browser saves.
function exportJournal() {
  saveTextFile(journalCsv(book.lines()), csvFileName(new Date()), "text/csv");
}

for (const choice of JOURNAL_FILTERS) {
  const option = document.createElement("option");
  option.value = choice.id;
  option.textContent = choice.label;
  filterSelect.appendChild(option);
}
filterSelect.addEventListener("change", applyFilter);
exportButton.addEventListener("click", exportJournal);
