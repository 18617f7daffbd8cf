// The history of the day's closed trades, without the DOM.
//
// `trade_history()` replies {"ok": true, "trades": [...], "open": [...], "net_result", "currency"}:
// "trades" are the positions closed since local midnight, latest first, each with "position",
// "symbol", "side", "volume", "entry_price", "entry_time", "exit_price", "exit_time" (seconds since
// the epoch, null when unknown), its net "result" and its "exit_reason" code; {"ok": false,
// "message"} when there is no history to show.

import { epochClockTime, price, signedMoney, volume } from "./format.js";

export const UNREADABLE_HISTORY = "Reponse illisible de trade_history";

// The result comes before the reason, so that a narrow window cuts the reason, never the result.
export const HISTORY_COLUMNS = ["Ticket", "Actif", "Sens", "Volume", "Entree", "Sortie", "Heure", "Resultat", "Motif"];
export const RESULT_COLUMN = HISTORY_COLUMNS.indexOf("Resultat");
export const REASON_COLUMN = HISTORY_COLUMNS.indexOf("Motif");

// How a position ended, from the code the program gives, in a word or two so that the row fits a
// 1280-pixel window; a close reason of the program's own (an early exit...) keeps its code.
const EXIT_REASONS = {
  HARD_STOP_LOSS: "Stop loss",
  TAKE_PROFIT: "Objectif",
  STOP_OUT: "Stop out",
  MANUAL_CLOSE: "Manuelle",
  PROGRAM_CLOSE: "Programme",
  BROKER_CLOSE: "Courtier",
};

export function exitReasonLabel(code) {
  if (typeof code !== "string" || !code) return "--";
  return EXIT_REASONS[code] ?? code;
}

function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// { refused: message } or { history: { rows, summary, raw } } for a reply; throws for anything else.
// Each row: { ticket, side, result, cells } with the cell texts in column order.
export function historyView(reply) {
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
        epochClockTime(trade.exit_time),
        signedMoney(trade.result),
        exitReasonLabel(trade.exit_reason),
      ],
    }));
  return { history: { rows, summary: historySummary(rows.length, reply.net_result, reply.currency), raw: reply } };
}

// "2 trades clotures · resultat +12,34 USD".
export function historySummary(count, netResult, currency) {
  if (count === 0) return "Aucun trade cloture aujourd'hui";
  const trades = count === 1 ? "1 trade cloture" : count + " trades clotures";
  const unit = typeof currency === "string" && currency ? " " + currency : "";
  return trades + " \u00b7 resultat " + signedMoney(netResult) + (isNumber(netResult) ? unit : "");
}

// Tickets of `before` that `after` no longer holds: positions that closed between two readings.
export function leftTickets(before, after) {
  const still = new Set(after);
  return [...before].filter((ticket) => !still.has(ticket));
}
