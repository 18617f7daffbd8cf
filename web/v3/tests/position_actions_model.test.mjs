// The positions table's commands: the stop and target typed in place, and the close's question.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  typedLevels, levelFieldText, ticketNumber, closeConfirmation, STOP_REMOVAL_REFUSED,
  typedCloseVolume, closeVolumeCheck, closeArguments, closeQuestion,
  closeAllScopes, closeAllTargets, closeAllConfirmation, closeAllSummary,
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

describe("partial close", () => {
  const POSITION = { ticket: 42, symbol: "EURUSD", side: "BUY", volume: 0.1, stop_loss: 1.09, take_profit: 0, profit: 2 };

  it("reads the volume field: empty or all of it is the whole close, less is a part, the rest refused", () => {
    const cases = [
      ["", { whole: true }], ["0.1", { whole: true }], ["0,1", { whole: true }], ["0.04", { part: 0.04 }],
      ["0,035", { part: 0.035 }], ["0", { refused: "Volume de fermeture invalide" }],
      ["-0.01", { refused: "Volume de fermeture invalide" }], ["0.2", { refused: "Volume de fermeture invalide" }],
      ["abc", { refused: "Volume de fermeture invalide" }],
    ];
    for (const [text, expected] of cases) assert.deepEqual(typedCloseVolume(text, POSITION), expected, text);
  });

  it("sends the ticket alone for a whole close, with its volume for a part", () => {
    assert.deepEqual(closeArguments(42, { whole: true }), [42]);
    assert.deepEqual(closeArguments(42, { part: 0.04 }), [42, 0.04]);
  });

  it("asks with the position, the grid, and a field that tells what stays open", () => {
    const question = closeQuestion(POSITION, { min: 0.01, step: 0.01 });
    assert.equal(question.title, "Fermer la position 42 ?");
    assert.equal(question.lines.at(-1), "Lots: min 0.01 \u00b7 pas 0.01 (le reste garde au moins le minimum)");
    assert.equal(question.field.value, "0.1");
    assert.deepEqual(question.field.check("0.04"), { note: "Fermeture partielle: 0.04 lot \u00b7 0.06 lot restent ouverts", accepted: true });
    assert.deepEqual(question.field.check("0.1"), { note: "Toute la position (0.1 lot)", accepted: true });
    assert.deepEqual(closeVolumeCheck("0.5", POSITION), { note: "Volume de fermeture invalide", accepted: false });
    assert.equal(closeQuestion(POSITION).lines.length, 3);
  });
});

describe("close all", () => {
  const POSITIONS = [
    { ticket: 1, symbol: "EURUSD", side: "BUY", volume: 0.1, profit: 2.5 },
    { ticket: 2, symbol: "Volatility 75 Index", side: "SELL", volume: 0.005, profit: -1 },
    { ticket: 3, symbol: "EURUSD", side: "SELL", volume: 0.2, profit: 0 },
  ];

  it("offers each symbol once and takes one symbol's positions or all", () => {
    assert.deepEqual(closeAllScopes(POSITIONS), ["EURUSD", "Volatility 75 Index"]);
    assert.deepEqual(closeAllTargets(POSITIONS, "EURUSD").map((position) => position.ticket), [1, 3]);
    assert.deepEqual(closeAllTargets(POSITIONS, "").map((position) => position.ticket), [1, 2, 3]);
  });

  it("lists every position in one question, and offers AUTO off first only while it is on", () => {
    const question = closeAllConfirmation(closeAllTargets(POSITIONS, "EURUSD"), "EURUSD", true);
    assert.equal(question.title, "Fermer les positions EURUSD (2 positions) ?");
    assert.deepEqual(question.lines, ["#1 BUY 0.1 EURUSD \u00b7 resultat +2,50", "#3 SELL 0.2 EURUSD \u00b7 resultat 0,00"]);
    assert.deepEqual(question.option, { label: "Couper AUTO d'abord: aucune nouvelle position pendant la fermeture", checked: true });
    const all = closeAllConfirmation(POSITIONS.slice(1, 2), "", false);
    assert.equal(all.title, "Fermer toutes les positions (1 position) ?");
    assert.equal(all.option, undefined);
  });

  it("sums up the outcomes, a failure included", () => {
    assert.deepEqual(closeAllSummary([{ ticket: 1, ok: true }, { ticket: 3, ok: true }]), { text: "Tout fermer: 2 fermees sur 2", ok: true });
    assert.deepEqual(closeAllSummary([{ ticket: 1, ok: true }, { ticket: 3, ok: false }]),
      { text: "Tout fermer: 1 fermee, 1 en echec sur 2", ok: false });
  });
});
