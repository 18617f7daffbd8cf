// The order ticket's logic, without the DOM: reading the typed order, what a quote shows, and the
// arguments of `place_order`.
//
// `order_ticket_quote(symbol, side, volume, stop_loss)` replies with the symbol's prices, digits
// and volume grid, the typed volume put on that grid ("volume", null with "volume_message" when it
// cannot be), the cash lost at the stop ("risk_cash" and "risk_percent", null with "risk_message"
// when it cannot be had), and the risk per position the header shows for that symbol
// ("risk_limit_percent"); {"ok": false, "message"} when it refuses. The grid and the stop rules live
// in the program: the page sends what it reads and shows what it is told, and sends an order only
// with the volume and the risk it has shown.
//
// Sized from risk, the ticket sends the risk percent instead of a volume
// (`order_ticket_quote(symbol, side, 0, stop_loss, risk_percent)`): the program sizes it with its
// own sizing, on the grid ("sizing_percent" says which risk it sized), and the order goes with that
// volume. The percent starts at the risk per position the header shows.
//
// `place_order` sends a manual order with its volume whatever it risks (the limit sizes the automatic
// orders), so the ticket shows the excess in red and asks a second, explicit yes before sending it.

import { LOCALE, fixedPrice, money, percent, typedNumber, volume as lots } from "./format.js";
import { isNumber } from "./values.js";

export const SIDES = ["BUY", "SELL"];
export const STOP_REQUIRED = "Un Hard Stop Loss est obligatoire avant l'ordre";
export const VOLUME_INVALID = "Volume invalide";
export const TARGET_INVALID = "Objectif invalide";
export const RISK_INVALID = "Risque invalide: un pourcentage de l'equite au-dessus de 0";
export const SIZINGS = ["volume", "risk"];
export const UNREADABLE_QUOTE = "Reponse illisible de order_ticket_quote";

const SIDE_NAMES = { BUY: "Achat", SELL: "Vente" };

// A risk this far above the limit, in points of equity, is rounding: a volume sized to the limit
// itself must not be flagged for the last bits of a division.
const LIMIT_TOLERANCE = 1e-6;
const MAX_RISK_DECIMALS = 6;
// The limit as the header writes it ("RISQUE 0.25%": six significant digits, no trailing zeros),
// with the decimal comma of the page's other figures.
const limitFormat = new Intl.NumberFormat(LOCALE, { maximumSignificantDigits: 6 });

function text(value) {
  return typeof value === "string" ? value : "";
}

// A positive number, or 0 for what is empty or not one: the quote's arguments are numbers, and the
// program says why a 0 gives no volume or no risk.
function quoteNumber(typed) {
  const value = typedNumber(typed);
  return isNumber(value) && value > 0 ? value : 0;
}

function sizedFromRisk(fields) {
  return fields.sizing === "risk";
}

// The arguments of `order_ticket_quote` for the ticket's fields: the typed volume, or the risk
// percent to size from.
export function quoteArguments(symbol, fields) {
  if (sizedFromRisk(fields)) return [symbol, fields.side, 0, quoteNumber(fields.stop), quoteNumber(fields.riskPercent)];
  return [symbol, fields.side, quoteNumber(fields.volume), quoteNumber(fields.stop)];
}

// Each field read alone: { value } or { refused: message }. An empty target is none (0); a stop is
// required.
const FIELD_READERS = {
  side(typed) {
    return SIDES.includes(typed) ? { value: typed } : { refused: "Choisissez achat ou vente" };
  },
  volume(typed, fields) {
    // Sized from risk, the program gives the volume.
    if (sizedFromRisk(fields)) return { value: null };
    const volume = typedNumber(typed);
    return isNumber(volume) && volume > 0 ? { value: volume } : { refused: VOLUME_INVALID };
  },
  riskPercent(typed, fields) {
    if (!sizedFromRisk(fields)) return { value: null };
    const risk = typedNumber(typed);
    return isNumber(risk) && risk > 0 && risk <= 100 ? { value: risk } : { refused: RISK_INVALID };
  },
  stop(typed) {
    const stopLoss = typedNumber(typed);
    if (stopLoss === null || (isNumber(stopLoss) && stopLoss <= 0)) return { refused: STOP_REQUIRED };
    return isNumber(stopLoss) ? { value: stopLoss } : { refused: "Stop invalide" };
  },
  target(typed) {
    const target = typedNumber(typed);
    if (target !== null && (!isNumber(target) || target < 0)) return { refused: TARGET_INVALID };
    return { value: target ?? 0 };
  },
};

// The order as typed: { order: { side, volume, stopLoss, takeProfit } }, sized from risk with
// { riskPercent } besides and a null volume, or { refused: message, field } for the first
// field that does not read, in the form's order.
export function typedOrder(fields) {
  const read = {};
  for (const [field, reader] of Object.entries(FIELD_READERS)) {
    const reading = reader(fields[field], fields);
    if (reading.refused !== undefined) return { refused: reading.refused, field };
    read[field] = reading.value;
  }
  const order = { side: read.side, volume: read.volume, stopLoss: read.stop, takeProfit: read.target };
  if (read.riskPercent !== null) order.riskPercent = read.riskPercent;
  return { order };
}

// Whether `field` of the ticket reads, whatever the others hold: a refusal shown for it can go.
export function fieldReads(fields, field) {
  return FIELD_READERS[field](fields[field], fields).refused === undefined;
}

// The quote asked just before sending, for the order as typed.
export function sendQuoteArguments(symbol, order) {
  if (order.riskPercent !== undefined) return [symbol, order.side, 0, order.stopLoss, order.riskPercent];
  return [symbol, order.side, order.volume, order.stopLoss];
}

// The percent the risk field starts with: the risk per position the header shows, as the header
// writes it.
export function defaultRiskText(quote) {
  return quote.riskLimit === null ? "" : String(Number(quote.riskLimit.toPrecision(6)));
}

// "Lots calcules: 0.12 pour 1 % au stop", or why there are none.
export function sizedText(quote) {
  if (quote.sizingPercent === null) return "";
  if (quote.volume === null) return "Lots calcules: --";
  return "Lots calcules: " + lots(quote.volume) + " pour " + limitText(quote.sizingPercent) + " au stop";
}

// Whether a refusal the message shows from an earlier quote still holds for this one: while the
// quote still cannot be sent, the message follows its refusal (`blocked`, the program's words); once
// it can (the field fixed), the message goes. The words are shown, never compared.
export function refusalStillHolds(shownRefusal, quote) {
  return shownRefusal !== "" && !quote.sendable;
}

// "Lots: min 0.01 · max 10 · pas 0.01".
export function gridText(reply) {
  return "Lots: min " + lots(reply.volume_min) + " \u00b7 max " + lots(reply.volume_max) +
    " \u00b7 pas " + lots(reply.volume_step);
}

// "Risque au stop: 10,00 USD (0,10 % de l'equite)".
export function riskText(reply) {
  if (!isNumber(reply.risk_cash)) return "Risque au stop: --";
  const share = isNumber(reply.risk_percent) ? " (" + percent(reply.risk_percent) + " de l'equite)" : "";
  return "Risque au stop: " + money(reply.risk_cash, text(reply.currency)) + share;
}

function limitText(limit) {
  return limitFormat.format(limit) + "\u00a0%";
}

// A risk above the limit with the decimals it takes to read above it: 1.004 against 1 is
// "1,004 %", never "1,00 %".
function riskAboveText(risk, limit) {
  let decimals = 2;
  while (decimals < MAX_RISK_DECIMALS && Number(risk.toFixed(decimals)) <= limit) decimals += 1;
  const format = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  return format.format(risk) + "\u00a0%";
}

// The limit of a reply, null when it has none (a program from before the limit was sent). A limit
// of 0 is none too: the settings never go below 0.1 % (and a tenth of it on Boom and Crash), so a 0
// can only be a limit that was not read.
function replyLimit(reply) {
  return isNumber(reply.risk_limit_percent) && reply.risk_limit_percent > 0 ? reply.risk_limit_percent : null;
}

// "Risque 28,10 % au stop, au-dessus de la limite de 1 % par position", or "" when the risk is
// within the limit or either is unknown.
function limitWarning(riskPercent, riskLimit) {
  if (riskPercent === null || riskLimit === null || riskPercent <= riskLimit + LIMIT_TOLERANCE) return "";
  return "Risque " + riskAboveText(riskPercent, riskLimit) + " au stop, au-dessus de la limite de " +
    limitText(riskLimit) + " par position";
}

// What the ticket shows for a quote:
//   { refused: message }   the program declined (no account, no prices, MT4...)
//   { quote: { symbol, side, digits, entry, prices, sizingPercent, grid, limits, volume, riskCash,
//              risk, currency, riskPercent, riskLimit, limitWarning, aboveLimit, blocked, sendable } }
// `blocked` says why nothing can be sent yet (the volume's reason first), empty when it can.
// `limitWarning` is the excess over the limit, empty when there is none or it cannot be told.
// Throws for a reply that is neither.
export function quoteView(reply) {
  if (!reply || typeof reply !== "object" || Array.isArray(reply)) throw new Error(UNREADABLE_QUOTE);
  if (reply.ok === false) return { refused: text(reply.message) || "Cotation refusee" };
  if (reply.ok !== true || !text(reply.symbol) || !SIDES.includes(reply.side)) throw new Error(UNREADABLE_QUOTE);
  const digits = Number.isInteger(reply.digits) ? reply.digits : undefined;
  const volume = isNumber(reply.volume) ? reply.volume : null;
  const riskCash = isNumber(reply.risk_cash) ? reply.risk_cash : null;
  const riskPercent = riskCash !== null && isNumber(reply.risk_percent) ? reply.risk_percent : null;
  const riskLimit = replyLimit(reply);
  const warning = limitWarning(riskPercent, riskLimit);
  const blocked = volume === null ? text(reply.volume_message) || VOLUME_INVALID
    : riskCash === null ? text(reply.risk_message) || "Risque au stop indisponible" : "";
  return {
    quote: {
      symbol: reply.symbol,
      side: reply.side,
      digits,
      entry: isNumber(reply.entry) ? reply.entry : null,
      prices: "Bid " + fixedPrice(reply.bid, digits) + " \u00b7 Ask " + fixedPrice(reply.ask, digits) +
        (isNumber(reply.spread) ? " \u00b7 Spread " + fixedPrice(reply.spread, digits) : ""),
      sizingPercent: isNumber(reply.sizing_percent) ? reply.sizing_percent : null,
      grid: gridText(reply),
      limits: { min: reply.volume_min, max: reply.volume_max, step: reply.volume_step },
      volume,
      riskCash,
      risk: riskText(reply),
      currency: text(reply.currency),
      riskPercent,
      riskLimit,
      limitWarning: warning,
      aboveLimit: warning !== "",
      blocked,
      sendable: blocked === "",
    },
  };
}

// The note under the lots when the program put the typed volume on its grid.
export function volumeNote(typedVolume, quote) {
  if (!isNumber(typedVolume) || quote.volume === null || Math.abs(typedVolume - quote.volume) < 1e-9) return "";
  return "Volume ramene a la grille du broker: " + lots(quote.volume);
}

// The confirmation asked before sending: the order as the program will receive it, and its risk.
export function orderConfirmation(order, quote) {
  const target = order.takeProfit > 0 ? fixedPrice(order.takeProfit, quote.digits) : "aucun";
  return {
    title: SIDE_NAMES[order.side] + " " + lots(quote.volume) + " lot " + quote.symbol + " ?",
    lines: [
      order.side + " " + lots(quote.volume) + " " + quote.symbol + " au marche (" +
        fixedPrice(quote.entry, quote.digits) + ")",
      "Stop " + fixedPrice(order.stopLoss, quote.digits) + " \u00b7 Objectif " + target,
      quote.risk,
    ],
    accept: "Envoyer l'ordre",
  };
}

// The second confirmation of an order whose quote is above the limit, asked after the usual one.
export function limitConfirmation(order, quote) {
  return {
    title: "Risque au-dessus de la limite par position",
    lines: [
      SIDE_NAMES[order.side] + " " + lots(quote.volume) + " lot " + quote.symbol + ": " +
        money(quote.riskCash, quote.currency) + " perdus si le stop est touche",
      "Soit " + riskAboveText(quote.riskPercent, quote.riskLimit) + " de l'equite, pour une limite de " +
        limitText(quote.riskLimit) + " par position",
      "Reduisez le volume ou rapprochez le stop pour rester dans la limite",
    ],
    accept: "Envoyer malgre le risque",
  };
}

// `place_order(side, symbol, volume, stop_loss, take_profit)` with the symbol and the volume the
// quote showed.
export function placeOrderArguments(order, quote) {
  return [order.side, quote.symbol, quote.volume, order.stopLoss, order.takeProfit];
}

// The reply of a trading command ({"ok", "message"}) as { ok, message }; throws for anything else.
export function commandOutcome(reply, operation) {
  if (!reply || typeof reply !== "object" || typeof reply.ok !== "boolean") {
    throw new Error("Reponse illisible de " + operation);
  }
  return { ok: reply.ok, message: text(reply.message) || (reply.ok ? "Commande acceptee" : "Commande refusee") };
}
