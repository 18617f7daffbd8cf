// The history of the closed trades of a range of days, without the DOM.
//
// `trade_history(range)`, range "today", "7d" or "30d", replies {"ok": true, "range", "trades": [...],
// "open": [...], "net_result", "currency"}: "trades" are the positions closed in the range, latest
// first, each with "position" (and "position_id"), "symbol", "side", "volume", "entry_price",
// "entry_time", "exit_price", "exit_time" (seconds since the epoch, null when unknown), its net
// "result", its "exit_reason" code and "exit_reason_text"; {"ok": false, "message"} when there is
// no history to show.

import { epochClockTime, epochDayTime, price, signedMoney, volume } from "./format.js";
import { isNumber } from "./values.js";

export const UNREADABLE_HISTORY = "Reponse illisible de trade_history";

// The ranges the tab offers, in the program's names, and how the summary names them.
export const HISTORY_RANGES = { today: "aujourd'hui", "7d": "sur 7 jours", "30d": "sur 30 jours" };
export const DEFAULT_RANGE = "today";

// The result comes before the reason, so that a narrow window cuts the reason, never the result.
export const HISTORY_COLUMNS = ["Ticket", "Actif", "Sens", "Volume", "Entree", "Sortie", "Heure", "Resultat", "Motif"];
export const RESULT_COLUMN = HISTORY_COLUMNS.indexOf("Resultat");
export const REASON_COLUMN = HISTORY_COLUMNS.indexOf("Motif");

// How a position ended: the program's own sentence, else its code.
export function exitReasonLabel(trade) {
  if (typeof trade.exit_reason_text === "string" && trade.exit_reason_text) return trade.exit_reason_text;
  return typeof trade.exit_reason === "string" && trade.exit_reason ? trade.exit_reason : "--";
}

// { refused: message } or { history: { rows, summary, raw } } for a reply; throws for anything else.
// Each row: { ticket, side, result, cells } with the cell texts in column order.
export function historyView(reply, range = DEFAULT_RANGE) {
  if (!reply || typeof reply !== "object" || Array.isArray(reply)) throw new Error(UNREADABLE_HISTORY);
  if (reply.ok === false) return { refused: typeof reply.message === "string" && reply.message ? reply.message : "Historique indisponible" };
  if (reply.ok !== true || !Array.isArray(reply.trades)) throw new Error(UNREADABLE_HISTORY);
  const rows = reply.trades
    .filter((trade) => trade && typeof trade === "object" && isNumber(trade.position))
    .map((trade) => ({
      ticket: String(trade.position),
      side: String(trade.side),
      result: isNumber(trade.result) ? trade.result : 0,
      cells: [
        String(trade.position),
        String(trade.symbol ?? "--"),
        String(trade.side ?? "--"),
        volume(trade.volume),
        price(trade.entry_price),
        price(trade.exit_price),
        range === DEFAULT_RANGE ? epochClockTime(trade.exit_time) : epochDayTime(trade.exit_time),
        signedMoney(trade.result),
        exitReasonLabel(trade),
      ],
      reasonCode: typeof trade.exit_reason === "string" ? trade.exit_reason : "",
    }));
  return { history: { rows, summary: historySummary(rows.length, reply.net_result, reply.currency, range), raw: reply } };
}

// "2 trades clotures sur 7 jours · resultat +12,34 USD"; today's without its period.
export function historySummary(count, netResult, currency, range = DEFAULT_RANGE) {
  const period = HISTORY_RANGES[range] ?? HISTORY_RANGES[DEFAULT_RANGE];
  if (count === 0) return "Aucun trade cloture " + period;
  // Today's count needs no period: the tab says it.
  const suffix = range === DEFAULT_RANGE || !HISTORY_RANGES[range] ? "" : " " + period;
  const trades = (count === 1 ? "1 trade cloture" : count + " trades clotures") + suffix;
  const unit = typeof currency === "string" && currency ? " " + currency : "";
  return trades + " \u00b7 resultat " + signedMoney(netResult) + (isNumber(netResult) ? unit : "");
}

// Tickets of `before` that `after` no longer holds: positions that closed between two readings.
export function leftTickets(before, after) {
  const still = new Set(after);
  return [...before].filter((ticket) => !still.has(ticket));
}

// How a position ended, as a phrase after "fermee": a stop tells whether it kept a gain; the other
// reasons by their code (the program's one mapping of the exit deals); a reason it does not know by
// the program's own words.
export function closedHow(trade) {
  const result = isNumber(trade?.result) ? trade.result : 0;
  switch (trade?.exit_reason) {
    case "HARD_STOP_LOSS":
      return result > 0 ? "par son stop, en gain" : result < 0 ? "par son stop, a perte" : "par son stop, a l'equilibre";
    case "TAKE_PROFIT": return "a son objectif";
    case "STOP_OUT": return "par un stop out du courtier";
    case "MANUAL_CLOSE": return "par une cloture manuelle";
    case "BROKER_CLOSE": return "par le courtier";
    default: {
      const words = exitReasonLabel(trade ?? {});
      return "par le programme (" + (words === "--" ? "raison inconnue" : words) + ")";
    }
  }
}

// The journal's line for a position the table no longer shows, from its closed trade:
// "Position 12 EURUSD fermee par son stop, a perte - resultat -4,20 USD", and its tone.
export function closedPositionLine(trade, currency) {
  const unit = typeof currency === "string" && currency ? " " + currency : "";
  const result = isNumber(trade?.result) ? trade.result : null;
  const text = "Position " + String(trade?.position ?? "--") + " " + String(trade?.symbol ?? "--") + " fermee " +
    closedHow(trade) + " - resultat " + signedMoney(result) + (result === null ? "" : unit);
  return { text, tone: result === null || result === 0 ? "info" : result > 0 ? "good" : "bad" };
}

// The desktop notification's text: the symbol and how it closed, never an amount or the account.
export function closedPositionNotice(trade) {
  return String(trade?.symbol ?? "--") + " fermee " + closedHow(trade);
}

// The closed trades of a `trade_history` reply among `tickets` (texts), by ticket.
export function closedTradesOf(reply, tickets) {
  const wanted = new Set(tickets);
  const found = new Map();
  for (const trade of Array.isArray(reply?.trades) ? reply.trades : []) {
    const ticket = trade && isNumber(trade.position) ? String(trade.position) : null;
    if (ticket !== null && wanted.has(ticket) && !found.has(ticket)) found.set(ticket, trade);
  }
  return found;
}
