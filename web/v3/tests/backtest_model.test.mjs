// The backtest panel's request (the live simulator's market replayed among them), progress and
// result texts, the days the daily guard stopped, as the program's replies give them.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  INVALID_DAYS, INVALID_SEED, UNREADABLE_RESULT, UNREADABLE_STATUS,
  backtestRequest, dayStopRows, equitySeries, replayOffer, resultView, riskLine, statusView,
} from "../backtest_model.js";

describe("backtestRequest", () => {
  it("sends the defaults for empty fields and the symbols trimmed, once each", () => {
    assert.deepEqual(backtestRequest({ symbols: "", days: "", seed: "" }), { request: { symbols: "", days: 1, seed: 1 } });
    assert.deepEqual(
      backtestRequest({ symbols: " Volatility 75 Index ,, boom  500 Index,volatility 75 index,", days: " 30 ", seed: "0" }),
      { request: { symbols: "Volatility 75 Index,boom 500 Index", days: 30, seed: 0 } });
  });

  it("refuses a day count or a seed that is not a whole number in range, naming the field", () => {
    const cases = [
      [{ days: "0" }, "days", INVALID_DAYS],
      [{ days: "31" }, "days", INVALID_DAYS],
      [{ days: "1,5" }, "days", INVALID_DAYS],
      [{ days: "-2" }, "days", INVALID_DAYS],
      [{ days: "deux" }, "days", INVALID_DAYS],
      [{ seed: "-1" }, "seed", INVALID_SEED],
      [{ seed: "1.5" }, "seed", INVALID_SEED],
      [{ seed: "1e3" }, "seed", INVALID_SEED],
      [{ seed: "99999999999999999999" }, "seed", INVALID_SEED],
    ];
    for (const [fields, field, message] of cases) {
      assert.deepEqual(backtestRequest({ symbols: "", days: "1", seed: "1", ...fields }), { invalid: message, field },
        JSON.stringify(fields));
    }
  });
});

describe("replaying the live simulator's market", () => {
  const STATE = { ok: true, seed: "18446744073709551615", origin: "2025-11-30T00:00:00Z", terminal: {}, account: {} };

  it("offers the simulator's seed, whole, and its origin, and sends them instead of the seed typed", () => {
    const offer = replayOffer(STATE);
    assert.deepEqual(offer, { seed: "18446744073709551615", origin: "2025-11-30T00:00:00Z",
      label: "Rejouer le marche du simulateur connecte (graine 18446744073709551615, historique depuis 30/11/2025)" });
    assert.deepEqual(backtestRequest({ symbols: "EURUSD", days: "3", seed: "abc", replay: offer }),
      { request: { symbols: "EURUSD", days: 3, seed: "18446744073709551615", origin: "2025-11-30T00:00:00Z" } });
    assert.deepEqual(backtestRequest({ symbols: "", days: "40", replay: offer }), { invalid: INVALID_DAYS, field: "days" });
  });

  it("offers nothing while the terminal is not the simulator or its state lacks a seed or an origin", () => {
    for (const state of [null, { ok: false, message: "pas le simulateur" }, { ...STATE, terminal: undefined },
      { ...STATE, seed: "" }, { ...STATE, seed: "-3" }, { ...STATE, origin: "jamais" }]) {
      assert.equal(replayOffer(state), null, JSON.stringify(state));
    }
  });
});

describe("riskLine", () => {
  it("shows the main settings the backtest runs with, or that it takes the defaults", () => {
    const settings = { max_risk_percent: 0.5, max_auto_positions: 2, daily_loss_percent: 3, max_daily_auto_trades: 10, other: 1 };
    assert.equal(riskLine({ ok: true, settings }),
      "Risque par trade 0,50\u00a0% \u00b7 Positions max 2 \u00b7 Perte journaliere max 3,00\u00a0% \u00b7 Entrees par jour 10");
    assert.equal(riskLine({ ok: false, message: "Compte deconnecte" }), "Reglages du risque par defaut (Compte deconnecte)");
    assert.equal(riskLine(null), "Reglages du risque illisibles");
  });
});

describe("statusView", () => {
  it("shows the progress with the simulated date and says what comes next", () => {
    const running = statusView({ state: "running", progress: 0.426, simulated_time: "2026-01-05T12:00:00Z", message: "" });
    assert.equal(running.next, "poll");
    assert.equal(running.progressText, "42\u00a0% \u00b7 05/01/2026 12:00 UTC");
    assert.equal(statusView({ state: "running", progress: 7, simulated_time: "" }).progress, 1);
    assert.equal(statusView({ state: "running", progress: null }).progressText, "0\u00a0%");
    const steps = ["idle", "done", "cancelled", "failed"].map((state) => {
      const view = statusView({ state, progress: 1, simulated_time: "", message: "m" });
      return [state, view.next, view.tone];
    });
    assert.deepEqual(steps, [["idle", "stop", ""], ["done", "result", "good"], ["cancelled", "stop", "bad"], ["failed", "stop", "bad"]]);
  });

  it("refuses a reply without a known state", () => {
    for (const reply of [null, [], {}, { state: "paused" }]) assert.throws(() => statusView(reply), { message: UNREADABLE_STATUS });
  });
});

const REPORT = {
  symbols: ["Volatility 75 Index"], seed: 7, from: "2026-01-05T00:00:00Z", to: "2026-01-06T00:00:00Z",
  starting_balance: 10000, final_balance: 10012.5, trades: 3, wins: 2, losses: 1, net_result: 12.5, win_rate: 66.6667,
  profit_factor: 1.8, max_drawdown: 20, max_drawdown_percent: 0.2, roi_percent: 0.125,
  status_counts: { "Aucun signal": 40, "Entree placee": 3, "Pause apres perte": 3 },
  early_exit: { enabled: true, detected_exits: 1, actual_result: 12.5, simulated_result: 15, saved_amount: 2.5, message: "1 sortie simulee" },
};

describe("the days the daily guard stopped", () => {
  const stops = [
    { day: "2026-01-05", time: "2026-01-05T02:19:54Z", reason: "DAILY_WIN_TARGET" },
    { day: "2026-01-06", time: "2026-01-06T11:00:00Z", reason: "DAILY_LOSS" },
    { day: "2026-01-07", time: "2026-01-07T01:45:00Z", reason: "DAILY_WIN_TARGET" },
    { day: "2026-01-07", time: "2026-01-07T20:00:00Z", reason: "MARGIN_LEVEL" },
  ];
  const summary = (report) => resultView({ ok: true, report: { ...REPORT, ...report } })
    .result.statistics.find((row) => row.label === "Arrets pour la journee").text;

  it("counts the days stopped over the period's, by reason, most frequent first, in French", () => {
    assert.equal(summary({ from: "2026-01-05T00:00:00Z", to: "2026-01-12T00:00:00Z", day_stops: stops }),
      "3 jours sur 7: objectif de gains du jour atteint (2), limite de perte du jour atteinte (1), niveau de marge trop bas (1)");
    assert.equal(summary({ day_stops: stops.slice(0, 1) }), "1 jour sur 1: objectif de gains du jour atteint (1)");
    assert.equal(summary({ day_stops: [] }), "aucun");
    assert.equal(summary({ day_stops: undefined }), "aucun");
  });

  it("lists each stop with its day, its hour and its reason, the code in the tooltip", () => {
    assert.deepEqual(dayStopRows({ day_stops: [stops[0], { day: "2026-01-08", time: "2026-01-08T09:30:00Z", reason: "NEW_LIMIT" }, null] }), [
      { day: "05/01/2026", time: "02:19 UTC", reason: "objectif de gains du jour atteint", title: "Code: DAILY_WIN_TARGET" },
      { day: "08/01/2026", time: "09:30 UTC", reason: "NEW_LIMIT", title: "Code: NEW_LIMIT (sans libelle)" },
    ]);
  });
});

describe("resultView", () => {
  it("lays out the statistics and the statuses, most frequent first", () => {
    // A simulator's seed takes 64 bits: the text of it, which a number would round.
    const report = { ...REPORT, seed: 18446744073709551615 };
    const { result } = resultView({ ok: true, report, seed_text: "18446744073709551615", equity: [], trades: [], candles: {} });
    const rows = Object.fromEntries(result.statistics.map((row) => [row.label, [row.text, row.tone]]));
    assert.deepEqual(rows["Graine"], ["18446744073709551615", ""]);
    assert.deepEqual(rows["Periode"], ["05/01/2026 00:00 UTC - 06/01/2026 00:00 UTC", ""]);
    assert.deepEqual(rows["Trades"], ["3 (2 gagnants, 1 perdants)", ""]);
    assert.deepEqual(rows["Resultat net"], ["+12,50", "good"]);
    assert.deepEqual(rows["Taux de reussite"], ["66,67\u00a0%", ""]);
    assert.deepEqual(rows["Profit factor"], ["1,80", ""]);
    assert.deepEqual(rows["Drawdown max"], ["20,00 (0,20\u00a0%)", "bad"]);
    assert.deepEqual(rows["Sorties anticipees"],
      ["simulees \u00b7 1 detectees \u00b7 reel +12,50 \u00b7 simule +15,00 \u00b7 economise +2,50", ""]);
    assert.deepEqual(rows["Rapport des sorties"], ["1 sortie simulee", ""]);
    assert.deepEqual(result.statuses, [
      { status: "Aucun signal", count: 40 }, { status: "Entree placee", count: 3 }, { status: "Pause apres perte", count: 3 },
    ]);
  });

  it("says why a profit factor is absent", () => {
    const factor = (report) => resultView({ ok: true, report: { ...REPORT, profit_factor: null, ...report } })
      .result.statistics.find((row) => row.label === "Profit factor").text;
    assert.equal(factor({ wins: 2, losses: 0 }), "aucune perte");
    assert.equal(factor({ trades: 0, wins: 0, losses: 0 }), "--");
  });

  it("offers only the symbols with candles, with their trade counts", () => {
    const reply = {
      ok: true, report: REPORT, equity: [],
      trades: [{ symbol: "Boom 500 Index" }, { symbol: "Boom 500 Index" }, { symbol: "Volatility 75 Index" }],
      candles: { "Volatility 75 Index": [{ time: 60, open: 1, high: 2, low: 0.5, close: 1.5 }], "Boom 1000 Index": [],
        "Boom 500 Index": [{ time: 60, open: 1, high: 2, low: 0.5, close: 1.5 }] },
    };
    const { result } = resultView(reply);
    assert.deepEqual(result.symbols.map((choice) => choice.label), ["Boom 500 Index (2 trades)", "Volatility 75 Index (1 trade)"]);
    assert.deepEqual(Object.keys(result.candles), ["Boom 500 Index", "Volatility 75 Index"]);
  });

  it("passes a refusal on and refuses a reply without a report", () => {
    assert.deepEqual(resultView({ ok: false, message: "Aucun resultat de backtest" }), { refused: "Aucun resultat de backtest" });
    for (const reply of [null, { ok: true }, { ok: "yes", report: REPORT }]) {
      assert.throws(() => resultView(reply), { message: UNREADABLE_RESULT });
    }
  });
});

describe("equitySeries", () => {
  it("keeps whole increasing times, the later point of a repeated time, and draws the drawdown below zero", () => {
    const series = equitySeries([
      { time: 100.7, balance: 1000, equity: 1001, drawdown: 0 },
      { time: 200, balance: 1000, equity: 990, drawdown: 11 },
      { time: 200, balance: 995, equity: 995, drawdown: 6 },
      { time: 150, balance: 1, equity: 1, drawdown: 1 },
      { time: 300, balance: 1005, equity: null, drawdown: null },
      null,
    ]);
    assert.deepEqual(series.balance, [{ time: 100, value: 1000 }, { time: 200, value: 995 }, { time: 300, value: 1005 }]);
    assert.deepEqual(series.equity, [{ time: 100, value: 1001 }, { time: 200, value: 995 }]);
    assert.deepEqual(series.drawdown.map((point) => point.value), [-0, -6]);
  });
});
