// The mouse side of dragging a position's stop or target line on the price chart. Near a
// draggable line the cursor says so; pressed there, the line follows the mouse with its price in
// its title while the chart neither scrolls nor zooms. Released, the change is checked against the
// rules of chart_drag_model.js on a quote taken when the line was grabbed, confirmed with the
// shared dialog and sent with `modify_position`. A refused, failed or cancelled change puts the line
// back at the position's level; an accepted one keeps it at the sent level until the positions show
// it. What happened is said in a line over the chart.
//
// The container carries `data-grab` (the id of the line under the mouse) and `data-held` (the id
// of a line drawn away from its position's level), for the browser tests.

import { call, pageFailure } from "./api.js";
import { askAction } from "./confirm_dialog.js";
import { setText } from "./dom.js";
import { addPageLine } from "./log.js";
import { commandOutcome } from "./order_ticket_model.js";
import { positionQuote } from "./order_ticket.js";
import { dragTitle, draggedPrice, lineNear, reviewDrag } from "./chart_drag_model.js";

const message = document.getElementById("chart-drag-message");
// An accepted level stays drawn until the positions show it, or this many updates later at most.
const SETTLE_UPDATES = 6;
// An outcome stays over the chart this long, then gives the candles back.
const OUTCOME_SHOWN_MS = 10000;

let view = null;  // { container, chart, series, lines(), positionOf(ticket), redraw(), changed() }
let held = null;  // { id, kind, title, position, level, digits, quote, phase: "drag" | "ask" | "sent", before, updates }

let messageTimer = null;

// `tone` "good" or "bad" is an outcome, which goes away after a while; "" is a step under way.
function showMessage(text, tone) {
  clearTimeout(messageTimer);
  if (text && tone) messageTimer = setTimeout(() => showMessage("", ""), OUTCOME_SHOWN_MS);
  setText(message, text);
  message.hidden = text === "";
  message.classList.toggle("good", tone === "good");
  message.classList.toggle("bad", tone === "bad");
}

function heightIn(event) {
  const box = view.container.getBoundingClientRect();
  return Math.min(Math.max(event.clientY - box.top, 0), box.height);
}

function lineUnder(event) {
  const lines = view.lines().map((line) => ({ ...line, y: view.series.priceToCoordinate(line.price) }));
  return lineNear(heightIn(event), lines);
}

function setGrab(line) {
  const id = line ? line.id : "";
  if ((view.container.dataset.grab ?? "") === id) return;
  if (id) view.container.dataset.grab = id;
  else delete view.container.dataset.grab;
  view.container.classList.toggle("line-grab", id !== "");
}

function hold(state) {
  held = state;
  if (state) view.container.dataset.held = state.id;
  else delete view.container.dataset.held;
  view.redraw();
}

function setScrolling(enabled) {
  view.chart.applyOptions({ handleScroll: enabled, handleScale: enabled });
}

function grab(event) {
  if (event.button !== 0 || held) return;
  const line = lineUnder(event);
  const position = line ? view.positionOf(line.ticket) : null;
  if (!position) return;
  // Taken before the chart sees the press, so that the press does not start a scroll.
  event.preventDefault();
  event.stopPropagation();
  showMessage("", "");
  const state = {
    id: line.id, kind: line.kind, title: line.title, position: { ...position }, level: line.price,
    // The price axis's decimals (the symbol's digits, chart_data.js), so the title reads like the axis.
    digits: view.series.options().priceFormat?.precision, phase: "drag",
  };
  state.quote = positionQuote(position);
  setScrolling(false);
  view.container.classList.add("line-dragging");
  window.addEventListener("mousemove", follow);
  window.addEventListener("mouseup", release);
  window.addEventListener("keydown", cancelOnEscape);
  hold(state);
}

function follow(event) {
  if (!held || held.phase !== "drag") return;
  const level = draggedPrice(heightIn(event), (y) => view.series.coordinateToPrice(y), held.digits);
  if (level === null || level === held.level) return;
  held.level = level;
  view.redraw();
}

function endDrag() {
  window.removeEventListener("mousemove", follow);
  window.removeEventListener("mouseup", release);
  window.removeEventListener("keydown", cancelOnEscape);
  view.container.classList.remove("line-dragging");
  setScrolling(true);
}

function cancelOnEscape(event) {
  if (event.key !== "Escape" || !held || held.phase !== "drag") return;
  endDrag();
  hold(null);
}

function release(event) {
  if (!held || held.phase !== "drag") return;
  follow(event);
  endDrag();
  const state = held;
  state.phase = "ask";
  decide(state).catch((failure) => {
    pageFailure(failure);
    if (held === state) hold(null);
  });
}

function refuse(state, text) {
  showMessage(text, "bad");
  if (held === state) hold(null);
}

async function decide(state) {
  const quote = await state.quote;
  const review = reviewDrag(state.position, state.kind, state.level, quote);
  if (held !== state) return;
  if (review.unchanged) return hold(null);
  if (review.refused) return refuse(state, review.refused);
  const answer = await askAction(review.question);
  if (held !== state) return;
  if (!answer.accepted) return refuse(state, "Deplacement annule: la ligne revient au niveau de la position");
  const ticket = review.arguments[0];
  showMessage("Modification de la position " + ticket + "...", "");
  let outcome;
  try {
    outcome = commandOutcome(await call("modify_position", ...review.arguments), "modify_position");
  } catch (failure) {
    pageFailure(failure);
    return refuse(state, failure.message);
  }
  addPageLine("Position " + ticket + ": " + outcome.message, outcome.ok ? "good" : "bad");
  if (!outcome.ok) return refuse(state, outcome.message);
  showMessage(outcome.message, "good");
  Object.assign(state, { phase: "sent", before: state.kind === "stop" ? state.position.stop_loss : state.position.take_profit, updates: 0 });
  view.changed();
}

function hover(event) {
  if (held && held.phase === "drag") return;
  setGrab(held ? null : lineUnder(event));
}

// Starts the drags on the chart. `options`: { container, chart, series, lines() -> the drawn lines
// [{ id, kind, ticket, price, title }], positionOf(ticket), redraw() draws the lines again,
// changed() after an accepted change }.
export function attachLineDrag(options) {
  view = options;
  view.container.addEventListener("mousedown", grab, { capture: true });
  view.container.addEventListener("mousemove", hover);
  view.container.addEventListener("mouseleave", () => setGrab(null));
}

// The level and title to draw for `line` ({ id, price, title }, at its position's level) while it is
// held, else null. A sent level lets go once the position's level moved or after SETTLE_UPDATES.
export function heldLine(line) {
  if (!held || held.id !== line.id) return null;
  if (held.phase === "sent" && (line.price !== held.before || held.updates > SETTLE_UPDATES)) {
    held = null;
    delete view.container.dataset.held;
    return null;
  }
  return { price: held.level, title: held.phase === "sent" ? line.title : dragTitle(line.title, held.level, held.digits) };
}

// The positions were read again.
export function positionsUpdated() {
  if (held && held.phase === "sent") held.updates += 1;
}

// A line that is no longer drawn (its position closed, another symbol shown) is let go.
export function lineGone(id) {
  if (!held || held.id !== id) return;
  if (held.phase === "drag") endDrag();
  held = null;
  delete view.container.dataset.held;
}
