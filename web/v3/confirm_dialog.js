// The one confirmation asked before a trading command (an order, a signal's execution, a close):
// a modal dialog with a title, a few lines and two buttons. Cancel, Escape or a second question
// answer no; nothing is sent without an explicit yes.

import { setText } from "./dom.js";

const dialog = document.getElementById("confirm-dialog");
const title = document.getElementById("confirm-title");
const lines = document.getElementById("confirm-lines");
const acceptButton = document.getElementById("confirm-accept-button");

let pending = null;  // the resolver of the question on screen

dialog.addEventListener("close", () => {
  const answer = pending;
  pending = null;
  if (answer) answer(dialog.returnValue === "accept");
});

// Resolves with true when the user accepts `{ title, lines, accept }`, false otherwise.
export function confirmAction(question) {
  if (pending) {
    // A question still open is answered no: only the latest one can be accepted.
    const previous = pending;
    pending = null;
    previous(false);
  }
  setText(title, question.title);
  lines.replaceChildren(...question.lines.map((line) => {
    const item = document.createElement("li");
    item.textContent = line;
    return item;
  }));
  setText(acceptButton, question.accept);
  dialog.returnValue = "cancel";
  if (!dialog.open) dialog.showModal();
  return new Promise((resolve) => {
    pending = resolve;
  });
}
