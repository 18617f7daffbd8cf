// The order ticket: a market order by hand, with a hard stop always, on the chart's symbol (its
// picker and the chart's show the same symbol). While connected it asks `order_ticket_quote` for
// the symbol's prices and volume grid and the cash at risk at the typed stop, at once when a field
// changes and every few seconds besides; a risk above the limit per position shows in red. Sending
// reads the order, asks for a fresh quote, shows its volume and risk in a confirmation (and, when that
// quote is above the limit, in a second one), and only then calls `place_order` with the volume the
// quote put on the broker's grid. The program's refusal is shown as it words it. Its logic is in
// order_ticket_model.js. Sized from risk ("Lots selon le risque"), the user gives a percent of equity
// (starting at the risk per position the header shows) and the stop, and the quote gives the
// program's own volume for it, which is the one sent; the page computes none.

import { call, clearError, pageFailure } from "./api.js";
import { setText } from "./dom.js";
import { naturalCompare, typedNumber } from "./format.js";
import { Poller } from "./polling.js";
import { addPageLine } from "./log.js";
import { confirmAction } from "./confirm_dialog.js";
import * as model from "./order_ticket_model.js";

const QUOTE_INTERVAL_MS = 3000;

const panel = document.getElementById("ticket-panel");
const form = document.getElementById("ticket-form");
const sideButtons = [...document.querySelectorAll("#ticket-side button")];
const sizingButtons = [...document.querySelectorAll("#ticket-sizing button")];
const volumeLabel = document.getElementById("ticket-volume-label");
const riskPercentLabel = document.getElementById("ticket-risk-percent-label");
const riskPercentInput = document.getElementById("ticket-risk-percent");
const sizedLine = document.getElementById("ticket-sized");
const symbolSelect = document.getElementById("ticket-symbol");
const volumeInput = document.getElementById("ticket-volume");
const stopInput = document.getElementById("ticket-stop");
const targetInput = document.getElementById("ticket-target");
const pricesLine = document.getElementById("ticket-prices");
const gridLine = document.getElementById("ticket-grid");
const volumeNoteLine = document.getElementById("ticket-volume-note");
const riskLine = document.getElementById("ticket-risk");
const riskWarningLine = document.getElementById("ticket-risk-warning");
const blockedLine = document.getElementById("ticket-blocked");
const message = document.getElementById("ticket-message");
const sendButton = document.getElementById("ticket-send-button");

let online = false;
let side = "BUY";
let sizing = "volume";
let sending = false;
let refusedField = "";  // the field whose refusal the message shows, until it reads
let quoteRefusal = "";  // the quote's refusal the message shows, until a quote no longer gives it
let symbolPicked = () => {};
let sent = () => {};

function fields() {
  return {
    side, sizing, volume: volumeInput.value, riskPercent: riskPercentInput.value, stop: stopInput.value, target: targetInput.value,
  };
}

function showMessage(text, tone) {
  refusedField = "";
  quoteRefusal = "";
  setText(message, text);
  message.classList.toggle("good", tone === "good");
  message.classList.toggle("bad", tone === "bad");
}

// A quote's refusal, kept in the message while the quotes that follow still give one.
function showQuoteRefusal(text) {
  showMessage(text, "bad");
  quoteRefusal = text;
}

function showSide() {
  for (const button of sideButtons) {
    const active = button.dataset.side === side;
    button.classList.toggle("active", active);
    button.setAttribute("aria-checked", active ? "true" : "false");
  }
  form.dataset.side = side;
}

function showSizing() {
  for (const button of sizingButtons) {
    const active = button.dataset.sizing === sizing;
    button.classList.toggle("active", active);
    button.setAttribute("aria-checked", active ? "true" : "false");
  }
  volumeLabel.hidden = sizing === "risk";
  riskPercentLabel.hidden = sizing !== "risk";
  form.dataset.sizing = sizing;
}

function setControls() {
  const usable = online && !sending;
  for (const element of [symbolSelect, volumeInput, riskPercentInput, stopInput, targetInput, ...sideButtons, ...sizingButtons]) {
    element.disabled = !usable;
  }
  symbolSelect.disabled = !usable || !symbolSelect.value;
  sendButton.disabled = !usable || !symbolSelect.value;
  panel.setAttribute("aria-busy", sending ? "true" : "false");
}

function clearQuote() {
  setText(pricesLine, "Bid -- \u00b7 Ask --");
  pricesLine.dataset.entry = "";
  pricesLine.dataset.digits = "";
  setText(gridLine, "Lots: min -- \u00b7 max -- \u00b7 pas --");
  volumeNoteLine.hidden = true;
  setText(sizedLine, "");
  sizedLine.hidden = true;
  sizedLine.dataset.volume = "";
  setText(riskLine, "Risque au stop: --");
  riskLine.dataset.value = "";
  showRiskWarning("");
  blockedLine.hidden = true;
  setText(blockedLine, "");
}

function showRiskWarning(text) {
  setText(riskWarningLine, text);
  riskWarningLine.hidden = text === "";
}

function showBlocked(text) {
  setText(blockedLine, text);
  blockedLine.hidden = text === "";
}

function showQuote(view) {
  if (view.refused !== undefined) {
    clearQuote();
    showBlocked(view.refused);
    return;
  }
  const quote = view.quote;
  setText(pricesLine, quote.prices);
  // The price the order would fill at and its digits, read by the browser tests to place a stop.
  pricesLine.dataset.entry = quote.entry === null ? "" : String(quote.entry);
  pricesLine.dataset.digits = quote.digits === undefined ? "" : String(quote.digits);
  setText(gridLine, quote.grid);
  // A first quote offers the smallest volume the broker takes.
  if (volumeInput.value.trim() === "" && typeof quote.limits.min === "number" && quote.limits.min > 0) {
    volumeInput.value = String(quote.limits.min);
    quotes.now();
  }
  // Sized from risk, the percent starts at the header's risk per position.
  if (sizing === "risk" && riskPercentInput.value.trim() === "" && quote.riskLimit !== null) {
    riskPercentInput.value = model.defaultRiskText(quote);
    quotes.now();
  }
  const note = sizing === "risk" ? "" : model.volumeNote(typedNumber(volumeInput.value), quote);
  setText(volumeNoteLine, note);
  volumeNoteLine.hidden = note === "";
  const sized = model.sizedText(quote);
  setText(sizedLine, sized);
  sizedLine.hidden = sized === "";
  // The program's volume for the risk, read by the browser tests.
  sizedLine.dataset.volume = quote.sizingPercent !== null && quote.volume !== null ? String(quote.volume) : "";
  if (quoteRefusal) {
    if (model.refusalStillHolds(quoteRefusal, quote)) showQuoteRefusal(quote.blocked);
    else showMessage("", "");
  }
  setText(riskLine, quote.risk);
  riskLine.dataset.value = quote.riskCash === null ? "" : String(quote.riskCash);
  showRiskWarning(quote.limitWarning);
  showBlocked(quote.blocked);
}

async function refreshQuote(isCurrent) {
  const symbol = symbolSelect.value;
  if (!online || !symbol) return;
  const reply = await call("order_ticket_quote", ...model.quoteArguments(symbol, fields()));
  if (!isCurrent() || symbol !== symbolSelect.value) return;
  clearError("order_ticket_quote");
  showQuote(model.quoteView(reply));
}

const quotes = new Poller(refreshQuote, QUOTE_INTERVAL_MS, { onFailure: pageFailure });

async function send() {
  if (sending || !online) return;
  const typed = model.typedOrder(fields());
  if (typed.refused) {
    showMessage(typed.refused, "bad");
    refusedField = typed.field;
    return;
  }
  const symbol = symbolSelect.value;
  const order = typed.order;
  sending = true;
  setControls();
  showMessage("Verification de l'ordre...", "");
  try {
    const view = model.quoteView(await call("order_ticket_quote", ...model.sendQuoteArguments(symbol, order)));
    showQuote(view);
    if (view.refused !== undefined) {
      showMessage(view.refused, "bad");
      return;
    }
    if (!view.quote.sendable) {
      showQuoteRefusal(view.quote.blocked);
      return;
    }
    if (!(await confirmAction(model.orderConfirmation(order, view.quote))) ||
        (view.quote.aboveLimit && !(await confirmAction(model.limitConfirmation(order, view.quote))))) {
      showMessage("Ordre annule", "");
      return;
    }
    showMessage("Envoi de l'ordre...", "");
    const outcome = model.commandOutcome(
      await call("place_order", ...model.placeOrderArguments(order, view.quote)), "place_order");
    showMessage(outcome.message, outcome.ok ? "good" : "bad");
    addPageLine((outcome.ok ? "Ordre " : "Ordre refuse ") + order.side + " " + view.quote.symbol + ": " + outcome.message,
      outcome.ok ? "good" : "bad");
    if (outcome.ok) sent();
  } catch (failure) {
    showMessage(failure.message, "bad");
    pageFailure(failure);
  } finally {
    sending = false;
    setControls();
  }
}

for (const button of sideButtons) {
  button.addEventListener("click", () => {
    if (button.dataset.side === side) return;
    side = button.dataset.side;
    showSide();
    quotes.now();
  });
}
for (const button of sizingButtons) {
  button.addEventListener("click", () => {
    if (button.dataset.sizing === sizing) return;
    sizing = button.dataset.sizing;
    showSizing();
    showMessage("", "");
    quotes.now();
  });
}
// A field's refusal goes once that field reads, as the quote's own lines follow the typing.
function fieldTyped() {
  if (refusedField && model.fieldReads(fields(), refusedField)) showMessage("", "");
  quotes.now();
}

for (const input of [volumeInput, riskPercentInput, stopInput, targetInput]) input.addEventListener("input", fieldTyped);
symbolSelect.addEventListener("change", () => {
  pickSymbol();
  symbolPicked(symbolSelect.value);
});
form.addEventListener("submit", (event) => {
  event.preventDefault();
  send();
});

// Another symbol: the levels typed for the previous one mean nothing here, and its risk per
// position may differ (Boom and Crash).
function pickSymbol() {
  volumeInput.value = "";
  riskPercentInput.value = "";
  stopInput.value = "";
  targetInput.value = "";
  showMessage("", "");
  clearQuote();
  setControls();
  quotes.now();
}

function offerSymbol(symbol) {
  if (![...symbolSelect.options].some((option) => option.value === symbol)) symbolSelect.appendChild(new Option(symbol, symbol));
}

// An open position's symbol quoted for its side, without a volume or a stop: its prices, digits,
// stops level and volume grid, for the commands on that position (a drag on the chart, a partial
// close). null when the program gives none: those commands then go without, and the program
// checks what is sent anyway. A failed call has shown itself in the banner.
export async function positionQuote(position) {
  try {
    const quote = await call("order_ticket_quote", String(position.symbol), String(position.side), 0, 0);
    return quote && quote.ok === true ? quote : null;
  } catch {
    return null;
  }
}

export function setTicketSymbols(symbols) {
  const names = Array.isArray(symbols) ? symbols.filter((name) => typeof name === "string" && name) : [];
  names.sort(naturalCompare);
  const shown = symbolSelect.value;
  symbolSelect.replaceChildren(...names.map((name) => new Option(name, name)));
  if (shown) offerSymbol(shown);
  symbolSelect.value = shown;
  setControls();
}

// The chart shows `symbol`: the ticket trades it too.
export function showTicketSymbol(symbol) {
  if (typeof symbol !== "string" || !symbol || symbol === symbolSelect.value) return;
  offerSymbol(symbol);
  symbolSelect.value = symbol;
  pickSymbol();
}

// `options.symbolPicked(symbol)` shows the ticket's new symbol on the chart; `options.sent()` runs
// after an accepted order.
export function initOrderTicket(options) {
  symbolPicked = options.symbolPicked;
  sent = options.sent;
  showSide();
  showSizing();
  setTicketOnline(false);
}

export function setTicketOnline(connected) {
  online = connected;
  if (connected) {
    showMessage("", "");
    quotes.start();
  } else {
    quotes.stop();
    symbolSelect.replaceChildren(new Option("--", ""));
    volumeInput.value = "";
    riskPercentInput.value = "";
    stopInput.value = "";
    targetInput.value = "";
    clearQuote();
    showMessage("Connectez un compte pour passer un ordre.", "");
  }
  setControls();
}
