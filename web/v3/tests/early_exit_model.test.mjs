// The early-exit report panel's texts from `simulation_report` replies.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { UNREADABLE_REPORT, rFigures, reportView, winRate } from "../early_exit_model.js";

const NARROW_SPACE = "\u202f";

// Shaped like the program's reply: a stop avoided (-40 would have been -12) and an exit too early
// (+30 would have been +10).
const REPLY = {
  ok: true,
  report: {
    enabled: true, detected_exits: 2, actual_loss: 0, simulated_loss: 0, saved_amount: 8, avoided_stops: 1,
    premature_exits: 1, impact: 8, actual_result: -10, simulated_result: -2, message: "Rapport de simulation actualise.",
    trades: [
      { position_id: 11, actual_result: -40, simulated_result: -12, actual_exit_reason: "HARD_STOP_LOSS",
        simulated_exit_reason: "EARLY_EXIT", initial_stop_avoided: true, too_early: false, amount_saved: 28 },
      { position_id: "12", actual_result: 30, simulated_result: 10, actual_exit_reason: "TAKE_PROFIT",
        simulated_exit_reason: "EARLY_EXIT", initial_stop_avoided: false, too_early: true, amount_saved: -20 },
    ],
  },
};

describe("reportView", () => {
  it("lists the counts, the win rate, the amounts and the trades newest first", () => {
    const { report } = reportView(REPLY);
    assert.equal(report.enabled, true);
    assert.match(report.mode, /^Sorties simulees/);
    assert.equal(report.message, "Rapport de simulation actualise.");
    assert.deepEqual(Object.fromEntries(report.facts), {
      "Sorties detectees": "2",
      "Stops evites": "1",
      "Sorties trop tot": "1",
      "Taux de reussite": "50,00\u00a0% (1/2)",
      "Resultat reel": "-10,00",
      "Resultat simule": "-2,00",
      "Perte reelle": "0,00",
      "Perte simulee": "0,00",
      "Montant economise": "+8,00",
      "Impact": "+8,00",
    });
    assert.deepEqual(report.rows.map((row) => [row.better, row.cells]), [
      [false, ["12", "TAKE_PROFIT", "+30,00", "+10,00", "-20,00", "trop tot"]],
      [true, ["11", "HARD_STOP_LOSS", "-40,00", "-12,00", "+28,00", "stop evite"]],
    ]);
  });

  it("shows dashes, not zeros, for a report without trades or figures", () => {
    const { report } = reportView({ ok: true, report: { enabled: false, message: "Aucun trade simule termine pour le moment." } });
    assert.match(report.mode, /^Sorties reelles/);
    const facts = Object.fromEntries(report.facts);
    assert.equal(facts["Sorties detectees"], "--");
    assert.equal(facts["Taux de reussite"], "--");
    assert.equal(facts["Impact"], "--");
    assert.deepEqual(report.rows, []);
    assert.equal(reportView({ ok: true, report: { detected_exits: 0, impact: 1234.5 } }).report.facts.at(-1)[1],
      "+1" + NARROW_SPACE + "234,50");
  });

  it("gives the program's refusal, and throws for a reply it cannot read", () => {
    assert.deepEqual(reportView({ ok: false, message: "Rapport disponible sur MT5 uniquement" }),
      { refused: "Rapport disponible sur MT5 uniquement" });
    assert.deepEqual(reportView({ ok: false }), { refused: "Rapport indisponible" });
    for (const reply of [null, [], "x", { ok: true }, { report: {} }, { ok: true, report: "x" }]) {
      assert.throws(() => reportView(reply), { message: UNREADABLE_REPORT });
    }
  });
});

describe("winRate", () => {
  it("counts the trades whose simulated result beat the actual one; a tie is no win", () => {
    assert.deepEqual(winRate([
      { actual_result: -5, simulated_result: -1 },
      { actual_result: 3, simulated_result: 3 },
      { actual_result: 4, simulated_result: 1 },
      { actual_result: 2 },  // not scored
      null,
    ]), { rate: 100 / 3, better: 1, total: 3 });
    assert.deepEqual(winRate([]), { rate: null, better: 0, total: 0 });
    assert.deepEqual(winRate(undefined), { rate: null, better: 0, total: 0 });
  });
});

describe("rFigures", () => {
  it("averages the R figures the trades carry, and shows none they lack", () => {
    assert.deepEqual(rFigures([{ actual_r: -1 }, { actual_r: 0.5, simulated_r: 0.25 }, { simulated_r: "x" }]),
      [["R reel moyen", "-0.25R"], ["R simule moyen", "+0.25R"]]);
    assert.deepEqual(rFigures(REPLY.report.trades), []);
  });
});
