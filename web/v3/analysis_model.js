// The analysis panel's and the scan table's texts, without the DOM.
//
// `analyze(symbol)` replies with the strategy's decision for one symbol ("direction" BUY, SELL or
// ATTENDRE, "confidence", "formatted" report, "data_status", "history" against
// "history_requirements", "blocking_reason"), or {"ok": false, "message"} when it refuses.
// `scan(query)` replies with rows already ordered by falling confidence: the page keeps that order,
// so the table reads as the program ranked it.

import { clockTime } from "./format.js";

export const UNREADABLE_ANALYSIS = "Reponse illisible de analyze";
export const UNREADABLE_SCAN = "Reponse illisible de scan";
export const NO_MATCH = "Aucun marche ne correspond";

const TONES = { BUY: "buy", SELL: "sell" };

function isWholeCount(value) {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

function text(value) {
  return typeof value === "string" ? value : "";
}

// "buy", "sell", or "wait" for ATTENDRE and anything the page does not know.
export function directionTone(direction) {
  return TONES[direction] || "wait";
}

// "92 %"; "--" when the program says the confidence is not available yet (history still loading),
// since a 0 there would read as a verdict.
export function confidenceText(confidence, available) {
  if (available === false || typeof confidence !== "number" || !Number.isFinite(confidence)) return "--";
  return Math.trunc(confidence) + "\u00a0%";
}

// The direction badge: "BUY 92 %", "ATTENDRE 40 %", or the direction alone without a confidence.
export function directionBadge(direction, confidence, available) {
  const name = text(direction) || "--";
  const shown = confidenceText(confidence, available);
  return shown === "--" ? name : name + " " + shown;
}

// One item per required timeframe, in the order of the requirements: its count, its minimum and
// whether it is complete. A count the reply lacks stays unknown (null), never 0.
export function historyItems(history, requirements) {
  if (!requirements || typeof requirements !== "object" || Array.isArray(requirements)) return [];
  const counts = history && typeof history === "object" ? history : {};
  return Object.entries(requirements)
    .filter(([, minimum]) => isWholeCount(minimum))
    .map(([timeframe, minimum]) => {
      const count = isWholeCount(counts[timeframe]) ? counts[timeframe] : null;
      return { timeframe, count, minimum, complete: count !== null && count >= minimum };
    });
}

// "M15 12/30".
export function historyItemText(item) {
  return item.timeframe + " " + (item.count === null ? "--" : item.count) + "/" + item.minimum;
}

export const HISTORY_SEPARATOR = " \u00b7 ";

// "M15 12/30 · M5 0/60 · M1 0/3".
export function historyText(items) {
  return items.map(historyItemText).join(HISTORY_SEPARATOR);
}

// "14:03:07" in local time for the reply's "analysis_at"; empty when it does not read as a time.
export function analysisTimeText(at) {
  if (typeof at !== "string" || !at) return "";
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? "" : clockTime(date);
}

// What the panel shows for an `analyze` reply:
//   { refused: message }                        the program declined (no account, ...)
//   { report: { symbol, direction, tone, badge, ready, dataStatus, history, historyLine,
//               blockingReason, formatted, time } }
// and throws for a reply that is neither.
export function analysisView(reply) {
  if (!reply || typeof reply !== "object" || Array.isArray(reply)) throw new Error(UNREADABLE_ANALYSIS);
  if (reply.ok === false) return { refused: text(reply.message) || "Analyse refusee" };
  if (reply.ok !== true || typeof reply.direction !== "string" || !reply.direction) throw new Error(UNREADABLE_ANALYSIS);
  const ready = reply.analysis_ready === true;
  const history = historyItems(reply.history, reply.history_requirements);
  const waiting = reply.direction === "ATTENDRE";
  return {
    report: {
      symbol: text(reply.symbol),
      direction: reply.direction,
      tone: directionTone(reply.direction),
      badge: directionBadge(reply.direction, reply.confidence, reply.confidence_available),
      ready,
      dataStatus: text(reply.data_status) || (ready ? "PRET" : "CHARGEMENT"),
      history,
      historyLine: historyText(history),
      blockingReason: waiting ? text(reply.blocking_reason) : "",
      formatted: text(reply.formatted),
      time: analysisTimeText(reply.analysis_at),
    },
  };
}

// The scan query as sent: surrounding blanks would make the program's "contains" match nothing.
export function scanQuery(raw) {
  return String(raw ?? "").trim();
}

// The table's rows for a `scan` reply, in the program's order. A row without a symbol is left out:
// it could not be analysed or shown on the chart.
export function scanRows(reply) {
  if (!Array.isArray(reply)) throw new Error(UNREADABLE_SCAN);
  return reply
    .filter((row) => row && typeof row === "object" && typeof row.symbol === "string" && row.symbol)
    .map((row) => ({
      symbol: row.symbol,
      direction: text(row.direction) || "--",
      tone: directionTone(row.direction),
      confidence: confidenceText(row.confidence, row.confidence_available),
      quality: text(row.quality) || "--",
      premium: row.quality === "PREMIUM",
      ready: row.analysis_ready === true,
      data: row.analysis_ready === true ? "PRET" : "CHARGEMENT",
    }));
}

// The line under the scan box once the scan is done.
// The program analyses only the first SCAN_LIMIT markets that match (its SCAN_SYMBOL_LIMIT), in the
// terminal's order; `matching` is how many of the account's markets the query matched (null: not
// known), so the summary says when the table shows only part of them.
export const SCAN_LIMIT = 15;

export function scanSummary(rows, matching = null) {
  const analysed = rows.length === 0 ? NO_MATCH : rows.length === 1 ? "1 marche analyse" : rows.length + " marches analyses";
  if (!(Number.isInteger(matching) && matching > SCAN_LIMIT)) return analysed;
  return analysed + ": les " + SCAN_LIMIT + " premiers des " + matching + " marches correspondants (precisez la recherche pour les autres)";
}

// How many of `symbols` a scan of `query` matches: a name containing the query, case ignored, as the
// program selects them.
export function scanMatchCount(symbols, query) {
  if (!Array.isArray(symbols)) return null;
  const wanted = scanQuery(query).toLocaleLowerCase("fr-FR");
  return symbols.filter((symbol) => typeof symbol === "string" && symbol.toLocaleLowerCase("fr-FR").includes(wanted)).length;
}
