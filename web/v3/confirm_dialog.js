// The one confirmation asked before a trading command (an order, a signal's execution, a close):
// a modal dialog with a title, a few lines and two buttons, and when the command needs it one
// field (the volume of a close) and one option (AUTO off first). Cancel, Escape or a second
// question answer no; nothing is sent without an explicit yes.

import { setText } from "./dom.js";

const dialog = document.getElementById("confirm-dialog");
const title = document.getElementById("confirm-title");
const lines = document.getElementById("confirm-lines");
const acceptButton = document.getElementById("confirm-accept-button");
const field = document.getElementById("confirm-field");
const fieldLabel = document.getElementById("confirm-field-label");
const fieldInput = document.getElementById("confirm-field-input");
const fieldNote = document.getElementById("confirm-field-note");
const option = document.getElementById("confirm-option");
const optionLabel = document.getElementById("confirm-option-label");
const optionInput = document.getElementById("confirm-option-input");

let pending = null;  // the resolver of the question on screen
let fieldCheck = null;  // the question's field rule: text -> { note, accepted }

dialog.addEventListener("close", () => {
  const answer = pending;
  pending = null;
  if (answer) {
    answer({ accepted: dialog.returnValue === "accept", value: fieldInput.value, option: optionInput.checked });
  }
});

// The field's note follows the typing, and a value the rule refuses cannot be accepted.
function checkField() {
  if (!fieldCheck) return;
  const { note, accepted } = fieldCheck(fieldInput.value);
  setText(fieldNote, note);
  fieldNote.hidden = note === "";
  fieldInput.classList.toggle("invalid", !accepted);
  acceptButton.disabled = !accepted;
}
fieldInput.addEventListener("input", checkField);

// Resolves with { accepted, value, option } for `{ title, lines, accept, listing?, field?, option? }`:
// `field` is { label, value, check(text) -> { note, accepted } }, `option` { label, checked }.
export function askAction(question) {
  if (pending) {
    // A question still open is answered no: only the latest one can be accepted.
    const previous = pending;
    pending = null;
    previous({ accepted: false, value: "", option: false });
  }
  setText(title, question.title);
  lines.classList.toggle("listing", question.listing === true);
  lines.replaceChildren(...question.lines.map((line) => {
    const item = document.createElement("li");
    item.textContent = line;
    return item;
  }));
  setText(acceptButton, question.accept);
  acceptButton.disabled = false;
  fieldCheck = question.field ? question.field.check : null;
  field.hidden = !question.field;
  fieldNote.hidden = true;
  fieldInput.classList.remove("invalid");
  setText(fieldLabel, question.field ? question.field.label : "");
  fieldInput.value = question.field ? question.field.value : "";
  checkField();
  option.hidden = !question.option;
  setText(optionLabel, question.option ? question.option.label : "");
  optionInput.checked = question.option ? question.option.checked : false;
  dialog.returnValue = "cancel";
  if (!dialog.open) dialog.showModal();
  return new Promise((resolve) => {
    pending = resolve;
  });
}

// Resolves with true when the user accepts `{ title, lines, accept }`, false otherwise.
export async function confirmAction(question) {
  return (await askAction(question)).accepted;
}
