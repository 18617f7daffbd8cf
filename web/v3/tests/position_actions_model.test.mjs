// The positions table's commands: the stop and target typed in place, and the close's question.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  typedLevels, levelFieldText, ticketNumber, closeConfirmation, STOP_REMOVAL_REFUSED,
} from "../position_actions_model.js";

describe("typedLevels", () => {
  it("moves the stop, and an empty target keeps the current one (0)", () => {
    assert.deepEqual(typedLevels("1.0950", ""), { levels: { stopLoss: 1.095, takeProfit: 0 } });
    assert.deepEqual(typedLevels(" 1,095 ", "1.12"), { levels: { stopLoss: 1.095, takeProfit: 1.12 } });
    assert.deepEqual(typedLevels("1.095", "0"), { levels: { stopLoss: 1.095, takeProfit: 0 } });
  });

  it("never removes the stop: empty, 0, negative or unreadable is refused with the program's words", () => {
    for (const stop of ["", "  ", "0", "0.0", "-1.1", "abc", "Infinity"]) {
      assert.deepEqual(typedLevels(stop, "1.12"), { refused: STOP_REMOVAL_REFUSED }, JSON.stringify(stop));
    }
    assert.equal(STOP_REMOVAL_REFUSED, "Hard Stop Loss obligatoire: suppression du SL refusee");
  });

  it("refuses a target that is not a price", () => {
    assert.deepEqual(typedLevels("1.09", "-2"), { refused: "Objectif invalide" });
    assert.deepEqual(typedLevels("1.09", "haut"), { refused: "Objectif invalide" });
  });
});

describe("row helpers", () => {
  it("starts the fields from the levels, empty for none", () => {
    assert.equal(levelFieldText(1.0925), "1.0925");
    assert.equal(levelFieldText(0), "");
    assert.equal(levelFieldText(undefined), "");
  });

  it("sends tickets as whole numbers only", () => {
    assert.equal(ticketNumber("1234567"), 1234567);
    for (const text of ["", "abc", "1.5", "0", "-3"]) assert.equal(ticketNumber(text), null, text);
  });

  it("asks before closing, with the position as shown", () => {
    const position = { ticket: 42, symbol: "EURUSD", side: "SELL", volume: 0.1, stop_loss: 1.11, take_profit: 0, profit: -3.5 };
    assert.deepEqual(closeConfirmation(position), {
      title: "Fermer la position 42 ?",
      lines: ["SELL 0.1 EURUSD", "Stop 1.11000 \u00b7 Objectif --", "Resultat actuel: -3,50"],
      accept: "Fermer la position",
    });
  });
});
