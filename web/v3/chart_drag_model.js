// The drag of a position's stop or target line on the chart, without the DOM: which line the mouse
// holds, the price a height on the chart stands for, whether the dragged level may be sent, and the
// question asked before `modify_position(ticket, stop_loss, take_profit)` is sent.
//
// A hard stop is only ever tightened (a BUY's moves up, a SELL's down) and, like a target, stays
// at least the broker's stops level from the price it triggers on: the bid for a BUY, the ask for a
// SELL. A target stays on the profit side of that price. The quote is `order_ticket_quote`'s reply
// ({ bid, ask, digits, stops_distance }), null when the program gave none: the position's current
// price then stands for the price, without a minimum distance. The program checks the same rules
// again when the change is sent.

import { fixedPrice, validDigits, volume } from "./format.js";
import { ticketNumber } from "./position_actions_model.js";
import { isNumber } from "./values.js";

// How near the mouse must come to a line, in pixels, to take it.
export const GRAB_DISTANCE_PX = 5;

export const DRAGGABLE_KINDS = ["stop", "target"];

const NAMES = { stop: "le stop", target: "l'objectif" };

function isPrice(value) {
  return isNumber(value) && value > 0;
}

// The draggable line nearest to the height `y`, within GRAB_DISTANCE_PX; null when none is.
// `lines`: [{ id, kind, y }] with `y` null for a line off the chart.
export function lineNear(y, lines) {
  let nearest = null;
  for (const line of lines) {
    if (!DRAGGABLE_KINDS.includes(line.kind) || !isNumber(line.y)) continue;
    const distance = Math.abs(line.y - y);
    if (distance <= GRAB_DISTANCE_PX && (!nearest || distance < Math.abs(nearest.y - y))) nearest = line;
  }
  return nearest;
}

// `value` rounded to the symbol's digits; unchanged without them.
export function roundedPrice(value, digits) {
  if (!isNumber(value) || !validDigits(digits)) return value;
  return Number(value.toFixed(digits));
}

// The price at the height `y`, through the chart's own conversion `toPrice(y)`, on the symbol's
// digits; null above or below any price (a height the chart cannot convert, or a price of 0 or less).
export function draggedPrice(y, toPrice, digits) {
  const value = toPrice(y);
  if (!isNumber(value)) return null;
  const rounded = roundedPrice(value, digits);
  return rounded > 0 ? rounded : null;
}

// The dragged line's title: its own and the price it would move to.
export function dragTitle(title, level, digits) {
  return title + " \u2192 " + fixedPrice(level, digits);
}

// The price the position's stops trigger on; without a quote, the position's current price (the
// price it would close at), which is the same one.
function triggerPrice(position, quote) {
  if (!quote) return position.current;
  return position.side === "SELL" ? quote.ask : quote.bid;
}

function distanceText(distance, digits) {
  return distance > 0 ? "d'au moins " + fixedPrice(distance, digits) + " (distance minimale du broker)" : "";
}

// Whether `level` lies `below` (else above) the price by more than 0 and at least `distance`. A
// level exactly at the distance passes whatever the binary noise of the subtraction.
function clearOf(level, reference, below, distance, digits) {
  const gap = below ? reference - level : level - reference;
  if (!(gap > 0)) return false;
  return distance <= 0 || gap >= distance - (validDigits(digits) ? 0.1 * 10 ** -digits : 0);
}

function stopRefusal(buy, level, current, reference, distance, digits) {
  if (isPrice(current) && (buy ? level < current : level > current)) {
    return "Stop refuse: un stop ne peut etre que resserre, celui " + (buy ? "d'un achat ne peut que monter" : "d'une vente ne peut que descendre") +
      " (actuel " + fixedPrice(current, digits) + ")";
  }
  if (!clearOf(level, reference, buy, distance, digits)) {
    return ["Stop refuse: il doit rester", buy ? "sous le" : "au-dessus du", "prix actuel (" + fixedPrice(reference, digits) + ")",
      distanceText(distance, digits)].filter(Boolean).join(" ");
  }
  return "";
}

function targetRefusal(buy, level, reference, distance, digits) {
  if (!clearOf(level, reference, !buy, distance, digits)) {
    return ["Objectif refuse: il doit rester", buy ? "au-dessus du" : "sous le", "prix actuel (" + fixedPrice(reference, digits) + ")",
      distanceText(distance, digits)].filter(Boolean).join(" ");
  }
  return "";
}

// The position's stop and target once `kind` moves to `level`: the other one as it is (a target of
// 0 is none, which `modify_position` keeps).
function movedLevels(position, kind, level) {
  const stopLoss = kind === "stop" ? level : position.stop_loss;
  const takeProfit = kind === "target" ? level : isPrice(position.take_profit) ? position.take_profit : 0;
  return { stopLoss, takeProfit };
}

function levelLine(label, before, after, digits) {
  if (!isPrice(after)) return label + ": aucun";
  if (before === after) return label + ": " + fixedPrice(after, digits) + " (inchange)";
  return label + ": " + fixedPrice(before, digits) + " \u2192 " + fixedPrice(after, digits);
}

// The question asked before the change is sent.
export function dragConfirmation(position, kind, level, digits) {
  const { stopLoss, takeProfit } = movedLevels(position, kind, level);
  return {
    title: "Deplacer " + NAMES[kind] + " de la position " + position.ticket + " ?",
    lines: [
      String(position.side) + " " + volume(position.volume) + " " + String(position.symbol),
      levelLine("Stop", position.stop_loss, stopLoss, digits),
      levelLine("Objectif", position.take_profit, takeProfit, digits),
    ],
    accept: kind === "stop" ? "Deplacer le stop" : "Deplacer l'objectif",
  };
}

// What a drag of the position's `kind` line ("stop" or "target") to `level` comes to, given the
// quote taken when it was grabbed: { unchanged: true } when it did not move, { refused: message }
// when it may not be sent, else { arguments: [ticket, stop_loss, take_profit], question }.
export function reviewDrag(position, kind, level, quote) {
  const current = kind === "stop" ? position.stop_loss : position.take_profit;
  if (!DRAGGABLE_KINDS.includes(kind)) return { refused: "Ligne non deplacable" };
  if (!isPrice(level)) return { refused: "Prix invalide: modification non envoyee" };
  const ticket = ticketNumber(String(position.ticket));
  if (ticket === null || (position.side !== "BUY" && position.side !== "SELL")) return { refused: "Position illisible: modification non envoyee" };
  const digits = quote && validDigits(quote.digits) ? quote.digits : undefined;
  if (isPrice(current) && roundedPrice(current, digits) === level) return { unchanged: true };
  const reference = triggerPrice(position, quote);
  if (!isPrice(reference)) return { refused: "Prix actuel indisponible: modification non envoyee" };
  const distance = quote && isNumber(quote.stops_distance) && quote.stops_distance > 0 ? quote.stops_distance : 0;
  const buy = position.side === "BUY";
  const refused = kind === "stop"
    ? stopRefusal(buy, level, position.stop_loss, reference, distance, digits)
    : targetRefusal(buy, level, reference, distance, digits);
  if (refused) return { refused };
  const { stopLoss, takeProfit } = movedLevels(position, kind, level);
  return { arguments: [ticket, stopLoss, takeProfit], question: dragConfirmation(position, kind, level, digits) };
}
