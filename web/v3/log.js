// The message log panel: lines drained from the application by each snapshot, plus the page's own
// events (connection, settings, failures). The newest line is at the bottom; only the last
// MAXIMUM_LINES are kept. Lines are text nodes only, never parsed as markup. Protection events
// (stops placed or moved, protective closes, simulated exits, refusals) stand out by their kind.

import { clockTime } from "./format.js";
import { entryText, protectionEvent } from "./protection_model.js";

const MAXIMUM_LINES = 400;
const list = document.getElementById("log");

function scrolledToBottom() {
  return list.scrollHeight - list.scrollTop - list.clientHeight < 24;
}

function appendLine(text, kind) {
  const item = document.createElement("li");
  if (kind) item.className = kind;
  item.textContent = text;
  list.appendChild(item);
}

// Application lines, as the snapshot's log entries, already carry their own time stamps.
export function addApplicationLines(entries) {
  if (!Array.isArray(entries) || entries.length === 0) return;
  const follow = scrolledToBottom();
  for (const entry of entries) {
    const event = protectionEvent(entry);
    appendLine(entryText(entry), event ? "application protection protection-" + event.kind : "application");
  }
  trimAndFollow(follow);
}

// kind: "info", "good" or "bad".
export function addPageLine(text, kind = "info") {
  const follow = scrolledToBottom();
  appendLine("[" + clockTime() + "] " + text, kind);
  trimAndFollow(follow);
}

function trimAndFollow(follow) {
  while (list.children.length > MAXIMUM_LINES) list.removeChild(list.firstChild);
  if (follow) list.scrollTop = list.scrollHeight;
}
