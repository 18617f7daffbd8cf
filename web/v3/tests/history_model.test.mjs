// The history tab: the closed trades of a range of days as the table shows them.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  closedPositionLine, closedPositionNotice, closedTradesOf, historyView, historySummary, leftTickets, UNREADABLE_HISTORY,
} from "../history_model.js";

const TRADE = {
  position: 123, symbol: "EURUSD", side: "BUY", automatic: false, volume: 0.1, entry_price: 1.1, entry_time: 1767614400,
  exit_price: 1.101, exit_time: 1767618000, result: 9, exit_reason: "TAKE_PROFIT", exit_reason_text: "Objectif atteint",
};

describe("historyView", () => {
  it("shows one row per closed position, with its net result, and the day's total", () => {
    const { history } = historyView({ ok: true, trades: [TRADE], open: [], net_result: 9, currency: "USD" });
    assert.equal(history.rows.length, 1);
    const [row] = history.rows;
    assert.equal(row.ticket, "123");
    assert.deepEqual(row.cells.filter((_, index) => index !== 6),
      ["123", "EURUSD", "BUY", "0.1", "1.10000", "1.10100", "+9,00", "Objectif atteint"]);
    assert.match(row.cells[6], /^\d\d:\d\d:\d\d$/);
    assert.equal(history.summary, "1 trade cloture \u00b7 resultat +9,00 USD");
  });

  it("names how each trade ended with the program's sentence, else its code", () => {
    const cases = [
      [{ exit_reason: "HARD_STOP_LOSS", exit_reason_text: "Stop loss touche" }, "Stop loss touche", "HARD_STOP_LOSS"],
      [{ exit_reason: "EARLY_EXIT", exit_reason_text: "" }, "EARLY_EXIT", "EARLY_EXIT"],
      [{ exit_reason: undefined, exit_reason_text: undefined }, "--", ""],
    ];
    for (const [reason, label, code] of cases) {
      const { history } = historyView({ ok: true, trades: [{ ...TRADE, ...reason }], net_result: 9 });
      assert.equal(history.rows[0].cells[8], label, label);
      assert.equal(history.rows[0].reasonCode, code);
    }
  });

  it("dates the exits of a range of several days and names the range in the summary", () => {
    const { history } = historyView({ ok: true, trades: [TRADE], net_result: 9, currency: "USD" }, "7d");
    assert.match(history.rows[0].cells[6], /^\d\d\/\d\d \d\d:\d\d$/);
    assert.equal(history.summary, "1 trade cloture sur 7 jours \u00b7 resultat +9,00 USD");
    assert.equal(historySummary(0, 0, "USD", "30d"), "Aucun trade cloture sur 30 jours");
  });

  it("shows unknown prices and times as dashes, never as 0", () => {
    const { history } = historyView({ ok: true, trades: [{ ...TRADE, entry_price: null, exit_time: null }], net_result: 9 });
    assert.equal(history.rows[0].cells[4], "--");
    assert.equal(history.rows[0].cells[6], "--");
  });

  it("shows a refusal as its message and rejects a reply it cannot read", () => {
    assert.deepEqual(historyView({ ok: false, message: "Historique des trades MT5 indisponible" }),
      { refused: "Historique des trades MT5 indisponible" });
    for (const reply of [null, [], { ok: true }, { ok: "yes", trades: [] }]) {
      assert.throws(() => historyView(reply), { message: UNREADABLE_HISTORY });
    }
  });

  it("counts the trades in the summary", () => {
    assert.equal(historySummary(0, 0, "USD"), "Aucun trade cloture aujourd'hui");
    assert.equal(historySummary(3, -4.5, "EUR"), "3 trades clotures \u00b7 resultat -4,50 EUR");
  });
});

describe("leftTickets", () => {
  it("names the tickets that left the table", () => {
    assert.deepEqual(leftTickets(["1", "2", "3"], ["3", "4"]), ["1", "2"]);
    assert.deepEqual(leftTickets([], ["1"]), []);
  });
});

describe("closedPositionLine and closedPositionNotice", () => {
  const trade = (exit_reason, result, exit_reason_text = "") =>
    ({ position: 12, symbol: "EURUSD", exit_reason, exit_reason_text, result });
  it("tells how the position closed, a stop with its gain or loss, with the result; the notice without it", () => {
    const cases = [
      [trade("HARD_STOP_LOSS", -4.2), "par son stop, a perte", "bad"],
      [trade("HARD_STOP_LOSS", 3.5), "par son stop, en gain", "good"],
      [trade("HARD_STOP_LOSS", 0), "par son stop, a l'equilibre", "info"],
      [trade("TAKE_PROFIT", 8), "a son objectif", "good"],
      [trade("STOP_OUT", -90), "par un stop out du courtier", "bad"],
      [trade("MANUAL_CLOSE", -0.03), "par une cloture manuelle", "bad"],
      [trade("BROKER_CLOSE", 0), "par le courtier", "info"],
      [trade("STRUCTURAL_TRAILING", 2, "Protection des gains"), "par le programme (Protection des gains)", "good"],
      [trade("", 1), "par le programme (raison inconnue)", "good"],
    ];
    for (const [closed, how, tone] of cases) {
      const line = closedPositionLine(closed, "USD");
      assert.match(line.text, new RegExp("^Position 12 EURUSD fermee " + how.replace(/[()]/g, "\\$&") + " - resultat "));
      assert.equal(line.tone, tone, how);
      assert.equal(closedPositionNotice(closed), "EURUSD fermee " + how);
      assert.doesNotMatch(closedPositionNotice(closed), /\d/);
    }
    assert.equal(closedPositionLine(trade("TAKE_PROFIT", 8), "USD").text, "Position 12 EURUSD fermee a son objectif - resultat +8,00 USD");
    assert.equal(closedPositionLine({ position: 3, symbol: "X", exit_reason: "TAKE_PROFIT" }, "USD").text,
      "Position 3 X fermee a son objectif - resultat --");
  });

  it("finds the closed trades of the tickets asked for", () => {
    const reply = { trades: [{ position: 5, symbol: "A" }, { position: 12, symbol: "B" }, { position: "x" }, null] };
    const found = closedTradesOf(reply, ["12", "40"]);
    assert.deepEqual([...found.keys()], ["12"]);
    assert.equal(found.get("12").symbol, "B");
    assert.equal(closedTradesOf({}, ["12"]).size, 0);
  });
});
