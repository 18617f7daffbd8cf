// Positions the terminal closed, announced: a line in the journal for each, and, when the user asks
// for it (the journal's "Notifier" box, off by default), a desktop notification that names the
// symbol and how it closed, never an amount or the account. Texts from history_model.js.

import { addPageLine } from "./log.js";
import { closedPositionLine, closedPositionNotice } from "./history_model.js";

const box = document.getElementById("log-notify");

async function askPermission() {
  if (!box.checked) return;
  if (typeof Notification === "undefined") {
    box.checked = false;
    addPageLine("Notifications indisponibles dans ce navigateur", "bad");
    return;
  }
  const answer = Notification.permission === "default" ? await Notification.requestPermission() : Notification.permission;
  if (answer !== "granted") {
    box.checked = false;
    addPageLine("Notifications refusees par le navigateur", "bad");
  }
}

// `trade`: the closed trade of `trade_history`; `currency`: the reply's.
export function announceClosedPosition(trade, currency) {
  const line = closedPositionLine(trade, currency);
  addPageLine(line.text, line.tone);
  if (box.checked && typeof Notification !== "undefined" && Notification.permission === "granted")
    new Notification("KELVORAN AI TRADING PRO", { body: closedPositionNotice(trade), tag: "close-" + trade.position });
}

box.addEventListener("change", askPermission);
