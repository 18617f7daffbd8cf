// What the analysis panel and the scan table show for the program's replies.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  analysisView, directionBadge, historyItems, historyText, analysisTimeText, scanQuery, scanRows, scanSummary, scanMatchCount,
  UNREADABLE_ANALYSIS, UNREADABLE_SCAN,
} from "../analysis_model.js";

const REQUIREMENTS = { M15: 30, M5: 60, M1: 3 };

// An `analyze` reply of the program, waiting for its history.
const LOADING = {
  symbol: "Volatility 75 Index", direction: "ATTENDRE", confidence: 0, entry: null, zone: null, stop_loss: null,
  take_profits: [], ratio: 0.0, duration: "Scalping", details: ["x"], ok: true, formatted: "RAPPORT\n  ligne",
  signal_token: "", analysis_at: "2025-03-04T10:15:00Z",
  blocking_reason: "Historique en cours de chargement : M15 12/30, M5 0/60, M1 0/3",
  analysis_ready: false, confidence_available: false, data_status: "CHARGEMENT",
  history: { M15: 12, M5: 0, M1: 0 }, history_requirements: REQUIREMENTS,
};

// The same symbol with a complete history and an executable signal.
const BUY = {
  ...LOADING, direction: "BUY", confidence: 92, entry: 1.1, zone: [1.09, 1.11], stop_loss: 1.0, take_profits: [1.3],
  signal_token: "0123456789abcdef01234567", blocking_reason: "", analysis_ready: true, confidence_available: true,
  data_status: "PRET", history: { M15: 220, M5: 220, M1: 220 },
};

describe("analysisView", () => {
  it("shows a loading history: ATTENDRE without a confidence, the counts against their minima, the reason", () => {
    const { report } = analysisView(LOADING);
    assert.equal(report.badge, "ATTENDRE");
    assert.equal(report.tone, "wait");
    assert.equal(report.dataStatus, "CHARGEMENT");
    assert.equal(report.ready, false);
    assert.equal(report.historyLine, "M15 12/30 \u00b7 M5 0/60 \u00b7 M1 0/3");
    assert.deepEqual(report.history.map((item) => item.complete), [false, false, false]);
    assert.equal(report.blockingReason, LOADING.blocking_reason);
    assert.equal(report.formatted, "RAPPORT\n  ligne");
    assert.match(report.time, /^\d\d:\d\d:\d\d$/);
  });

  it("shows a signal with its confidence and no blocking reason", () => {
    const { report } = analysisView({ ...BUY, blocking_reason: "ignored for a signal" });
    assert.equal(report.badge, "BUY 92\u00a0%");
    assert.equal(report.tone, "buy");
    assert.equal(report.dataStatus, "PRET");
    assert.equal(report.blockingReason, "");
    assert.ok(report.history.every((item) => item.complete));
    assert.equal(analysisView({ ...BUY, direction: "SELL" }).report.tone, "sell");
  });

  it("shows a waiting plan's confidence once the history is complete", () => {
    const waiting = { ...BUY, direction: "ATTENDRE", confidence: 40, blocking_reason: "M5 sans momentum" };
    const { report } = analysisView(waiting);
    assert.equal(report.badge, "ATTENDRE 40\u00a0%");
    assert.equal(report.blockingReason, "M5 sans momentum");
  });

  it("shows the program's refusal as its message", () => {
    assert.deepEqual(analysisView({ ok: false, message: "Compte deconnecte" }), { refused: "Compte deconnecte" });
    assert.deepEqual(analysisView({ ok: false }), { refused: "Analyse refusee" });
  });

  it("refuses a reply that is neither a report nor a refusal", () => {
    for (const reply of [null, [], "texte", {}, { ok: true }, { ...BUY, ok: "true" }, { ...BUY, direction: "" }]) {
      assert.throws(() => analysisView(reply), { message: UNREADABLE_ANALYSIS }, JSON.stringify(reply));
    }
  });
});

describe("directionBadge", () => {
  const cases = [
    ["SELL", 85.9, true, "SELL 85\u00a0%"],
    ["BUY", 92, undefined, "BUY 92\u00a0%"],
    ["ATTENDRE", 0, false, "ATTENDRE"],
    ["ATTENDRE", null, true, "ATTENDRE"],
    ["BUY", "92", true, "BUY"],
    [undefined, 50, true, "-- 50\u00a0%"],
  ];
  for (const [direction, confidence, available, expected] of cases) {
    it(expected, () => assert.equal(directionBadge(direction, confidence, available), expected));
  }
});

describe("history", () => {
  it("follows the requirements' order and never reads an absent count as 0", () => {
    const items = historyItems({ M1: 5, M15: 30, M5: "60" }, REQUIREMENTS);
    assert.deepEqual(items, [
      { timeframe: "M15", count: 30, minimum: 30, complete: true },
      { timeframe: "M5", count: null, minimum: 60, complete: false },
      { timeframe: "M1", count: 5, minimum: 3, complete: true },
    ]);
    assert.equal(historyText(items), "M15 30/30 \u00b7 M5 --/60 \u00b7 M1 5/3");
  });

  it("is empty without requirements", () => {
    for (const requirements of [undefined, null, [], "M15"]) {
      assert.deepEqual(historyItems({ M15: 1 }, requirements), []);
    }
    assert.equal(historyText([]), "");
  });
});

describe("analysisTimeText", () => {
  it("is empty for anything that is not a time", () => {
    for (const at of [undefined, "", "hier", 12]) assert.equal(analysisTimeText(at), "");
  });
});

describe("scan", () => {
  const reply = [
    { symbol: "Volatility 75 Index", direction: "BUY", confidence: 92, confidence_available: true, analysis_ready: true, quality: "PREMIUM" },
    { symbol: "Volatility 10 Index", direction: "SELL", confidence: 60, confidence_available: true, analysis_ready: true, quality: "ATTENDRE" },
    { symbol: "", direction: "BUY", confidence: 99, quality: "PREMIUM" },
    null,
    { symbol: "Volatility 25 Index", direction: "ATTENDRE", confidence: 70, confidence_available: false, analysis_ready: false, quality: "ATTENDRE" },
  ];

  it("keeps the program's order, leaving out rows without a symbol", () => {
    assert.deepEqual(scanRows(reply), [
      { symbol: "Volatility 75 Index", direction: "BUY", tone: "buy", confidence: "92\u00a0%", quality: "PREMIUM", premium: true, ready: true, data: "PRET" },
      { symbol: "Volatility 10 Index", direction: "SELL", tone: "sell", confidence: "60\u00a0%", quality: "ATTENDRE", premium: false, ready: true, data: "PRET" },
      { symbol: "Volatility 25 Index", direction: "ATTENDRE", tone: "wait", confidence: "--", quality: "ATTENDRE", premium: false, ready: false, data: "CHARGEMENT" },
    ]);
  });

  it("says how many markets were analysed, or that none matches", () => {
    assert.equal(scanSummary([]), "Aucun marche ne correspond");
    assert.equal(scanSummary(scanRows(reply.slice(0, 1))), "1 marche analyse");
    assert.equal(scanSummary(scanRows(reply)), "3 marches analyses");
  });

  it("says when the program analysed only the first 15 of more matching markets", () => {
    const symbols = Array.from({ length: 40 }, (_, index) => "Volatility " + (index + 10) + " Index").concat(["EURUSD"]);
    const matching = scanMatchCount(symbols, " volatility ");
    assert.equal(matching, 40);
    assert.equal(scanMatchCount(symbols, ""), 41);
    const rows = scanRows(Array.from({ length: 15 }, (_, index) => ({ symbol: symbols[index], direction: "ATTENDRE" })));
    assert.match(scanSummary(rows, matching), /^15 marches analyses: les 15 premiers des 40 marches correspondants/);
    assert.equal(scanSummary(rows, 15), "15 marches analyses");
    assert.equal(scanSummary(rows, null), "15 marches analyses");
  });

  it("refuses a reply that is not a list", () => {
    for (const bad of [null, {}, "[]"]) assert.throws(() => scanRows(bad), { message: UNREADABLE_SCAN });
  });

  it("sends the query without surrounding blanks", () => {
    assert.equal(scanQuery("  Volatility "), "Volatility");
    assert.equal(scanQuery(undefined), "");
  });
});
