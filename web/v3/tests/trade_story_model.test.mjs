// The trade story dialog: its texts, timeline, stop steps, markers and the bars it reads.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  UNREADABLE_STORY, coarserWindow, durationText, stopSeries, storyLevels, storyMarkers, storyView, timelineRows, zoomWindow,
} from "../trade_story_model.js";

const T0 = Date.parse("2026-01-05T10:00:00Z") / 1000;
const iso = (seconds) => new Date(seconds * 1000).toISOString().replace(".000Z", "Z");

const STORY = {
  position_id: 123, symbol: "EURUSD", side: "BUY", status: "CLOSED", origin: "automatic",
  entry: {
    time: iso(T0), price: 1.2, volume: 0.1, stop_loss: 1.19, take_profits: [1.21, 1.22], order_ticket: 120,
    rotation: { index: 2, of: 5 }, confidence: 0.82, reasons: ["Tendance H1 haussiere"], analysis_report: "RAPPORT", signal_token: "abc",
  },
  events: [
    { time: iso(T0), kind: "entry", author: "program", label: "", text: "Achat 0.1 lot a 1.20000" },
    { time: iso(T0 + 600), kind: "stop_change", author: "user", label: "", from: 1.19, to: 1.195, text: "" },
    { time: iso(T0 + 900), kind: "change_refused", author: "protection", label: "SL urgence", from: 1.195, to: 1.18, text: "Stop plus large refuse" },
    { time: iso(T0 + 1200), kind: "stop_change", author: "protection", label: "Stop suiveur 0.5R apres 1.5R", from: 1.195, to: 1.2, text: "Stop suiveur a 1.20000" },
    { time: iso(T0 + 3600), kind: "exit", author: "program", label: "", price: 1.215, reason: "TAKE_PROFIT", text: "Objectif atteint" },
  ],
  stop_steps: [{ time: iso(T0), stop: 1.19 }, { time: iso(T0 + 600), stop: 1.195 }, { time: iso(T0 + 1200), stop: 1.2 }],
  exit: {
    time: iso(T0 + 3600), price: 1.215, reason: "TAKE_PROFIT", reason_text: "Objectif atteint", profit: 12.3, r: 1.5,
    mfe_r: 2, mae_r: -0.3, duration_seconds: 3600,
    early_exit: { time: iso(T0 + 1800), action: "CLOSE", reason: "MOMENTUM_LOSS", simulated_profit: 4.2, difference: 8.1 },
  },
};

// M1 bars from `from` for `count` minutes.
function bars(from, count, step = 60) {
  return Array.from({ length: count }, (_, index) => ({ time: from + index * step, open: 1, high: 1, low: 1, close: 1 }));
}

describe("storyView", () => {
  it("tells the trade: title, facts and the timeline in order with who acted", () => {
    const { story } = storyView({ ok: true, story: STORY }, true);
    assert.equal(story.title, "Histoire du trade 123 \u00b7 BUY EURUSD \u00b7 cloturee");
    const facts = Object.fromEntries(story.facts.map((fact) => [fact.label, fact]));
    assert.equal(facts.Origine.text, "Cycle automatique (2/5 de la liste)");
    assert.equal(facts.Entree.text, "05/01 10:00:00 UTC \u00b7 0.1 lot a 1.20000");
    assert.equal(facts.Objectifs.text, "1.21000 / 1.22000");
    assert.equal(facts.Confiance.text, "82 %");
    assert.equal(facts.Sortie.text, "05/01 11:00:00 UTC a 1.21500 \u00b7 Objectif atteint");
    assert.deepEqual([facts.Resultat.text, facts.Resultat.tone], ["+12,30 \u00b7 +1.50 R \u00b7 duree 1 h 00 min", "good"]);
    assert.equal(facts["Sortie anticipee"].text, "CLOSE MOMENTUM_LOSS a 05/01 10:30:00 UTC \u00b7 aurait fait +4,20 (ecart +8,10)");
    assert.deepEqual(story.rows.map((row) => [row.kindText, row.author, row.refused]), [
      ["Entree", "Programme", false],
      ["Stop", "Utilisateur", false],
      ["Refus", "Protection \u00b7 SL urgence", true],
      ["Stop", "Protection \u00b7 Stop suiveur 0.5R apres 1.5R", false],
      ["Sortie", "Programme", false],
    ]);
    // An event without a text still reads as a sentence.
    assert.equal(story.rows[1].text, "Stop deplace de 1.19000 a 1.19500");
    assert.deepEqual([story.report, story.reasons, story.token], ["RAPPORT", ["Tendance H1 haussiere"], "abc"]);
  });

  it("names a manual entry by its order and an open position as open", () => {
    const open = { ...STORY, origin: "ticket", status: "OPEN", exit: null, entry: { ...STORY.entry, rotation: null, confidence: null } };
    const { story } = storyView({ ok: true, story: open });
    const facts = Object.fromEntries(story.facts.map((fact) => [fact.label, fact.text]));
    assert.equal(facts.Origine, "Ordre manuel (ordre 120)");
    assert.equal(facts.Sortie, "position ouverte");
    assert.equal(facts.Confiance, undefined);
    assert.match(story.title, /ouverte$/);
  });

  it("shows a refusal as its message and rejects a reply it cannot read", () => {
    assert.deepEqual(storyView({ ok: false, message: "Aucune histoire pour la position 9" }), { refused: "Aucune histoire pour la position 9" });
    for (const reply of [null, [], { ok: true }, { ok: true, story: { events: "x" } }]) {
      assert.throws(() => storyView(reply), { message: UNREADABLE_STORY });
    }
  });

  it("keeps an unknown author or kind as given", () => {
    const [row] = timelineRows({ events: [{ time: "x", kind: "other", author: "robot", text: "" , reason: "CODE" }] });
    assert.deepEqual([row.time, row.kindText, row.author, row.text], ["--", "other", "robot", "CODE"]);
  });
});

describe("stopSeries", () => {
  it("draws each accepted stop from its bar and the last one over the exit's bar", () => {
    const rows = bars(T0, 90);
    assert.deepEqual(stopSeries(STORY.stop_steps, rows, T0 + 3600 + 30), [
      { time: T0, value: 1.19 }, { time: T0 + 600, value: 1.195 }, { time: T0 + 1200, value: 1.2 }, { time: T0 + 3660, value: 1.2 },
    ]);
    // A trade within one bar still draws its stop across that bar, the last bar too: one bar's
    // width past it.
    assert.deepEqual(stopSeries([{ time: iso(T0 + 10), stop: 1.19 }], rows, T0 + 50), [{ time: T0, value: 1.19 }, { time: T0 + 60, value: 1.19 }]);
    assert.deepEqual(stopSeries([{ time: iso(T0 + 89 * 60), stop: 1.19 }], rows, NaN),
      [{ time: T0 + 89 * 60, value: 1.19 }, { time: T0 + 90 * 60, value: 1.19 }]);
  });

  it("keeps the last change within a bar, starts a step older than the bars on the first one", () => {
    const rows = bars(T0, 10);
    const steps = [{ time: iso(T0 - 3600), stop: 1.1 }, { time: iso(T0 + 130), stop: 1.12 }, { time: iso(T0 + 170), stop: 1.13 }];
    assert.deepEqual(stopSeries(steps, rows, T0 + 300), [{ time: T0, value: 1.1 }, { time: T0 + 120, value: 1.13 }, { time: T0 + 360, value: 1.13 }]);
    assert.deepEqual(stopSeries([], rows, T0), []);
    assert.deepEqual(stopSeries(steps, [], T0), []);
    assert.deepEqual(stopSeries([{ time: iso(T0), stop: 0 }, { time: "?", stop: 1 }], rows, T0), []);
  });
});

describe("storyMarkers and storyLevels", () => {
  it("marks the entry and the exit on their bars, in time order, and lines the entry and targets", () => {
    const markers = storyMarkers(STORY, bars(T0 - 600, 120));
    assert.deepEqual(markers.map((marker) => [marker.time, marker.shape, marker.text]),
      [[T0, "arrowUp", "Entree 1.20000"], [T0 + 3600, "circle", "Sortie +12,30"]]);
    assert.deepEqual(storyMarkers(STORY, []), []);
    assert.deepEqual(storyLevels(STORY).map((level) => [level.kind, level.title, level.price]),
      [["entry", "Entree", 1.2], ["target", "TP1", 1.21], ["target", "TP2", 1.22]]);
  });
});

describe("zoomWindow", () => {
  const story = (seconds, exit = true) => ({ ...STORY, exit: exit ? { ...STORY.exit, time: iso(T0 + seconds) } : null });
  const now = T0 + 40 * 86400;

  it("picks the finest timeframe that shows the whole trade with a margin", () => {
    const cases = [[20 * 60, "M1"], [5 * 3600, "M5"], [30 * 3600, "M15"], [3 * 86400, "H1"], [12 * 86400, "H4"], [300 * 86400, "D1"]];
    for (const [seconds, timeframe] of cases) assert.equal(zoomWindow(story(seconds), now + 400 * 86400).timeframe, timeframe, String(seconds));
  });

  it("reads the bars before the margin after the exit, or the newest ones for a recent trade", () => {
    const old = zoomWindow(story(1800), now);
    assert.deepEqual([old.timeframe, old.before, old.count, old.from], ["M1", T0 + 1800 + 15 * 60, 61, T0 - 15 * 60]);
    const recent = zoomWindow(story(1800), T0 + 1900);
    assert.equal(recent.before, 0);
    // An open trade runs to now.
    const open = zoomWindow(story(0, false), T0 + 7200);
    assert.deepEqual([open.timeframe, open.before, open.end], ["M1", 0, T0 + 7200]);
    assert.equal(zoomWindow({ entry: {} }, now), null);
  });

  it("moves to coarser bars, up to D1", () => {
    let window = zoomWindow(story(1800), now);
    const seen = [window.timeframe];
    while ((window = coarserWindow(window, now))) seen.push(window.timeframe);
    assert.deepEqual(seen, ["M1", "M5", "M15", "M30", "H1", "H4", "D1"]);
    assert.ok(zoomWindow(story(1800), T0 + 10 ** 9).count <= 1000);
  });
});

describe("durationText", () => {
  it("writes a duration in its largest units", () => {
    for (const [seconds, shown] of [[45, "45 s"], [750, "12 min 30 s"], [3900, "1 h 05 min"], [3 * 86400 + 4 * 3600, "3 j 4 h"], [null, "--"]]) {
      assert.equal(durationText(seconds), shown);
    }
  });
});
