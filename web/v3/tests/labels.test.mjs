// The French labels of the program's codes.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { AUTO_STATE_LABELS, DAY_STOP_LABELS, autoStateLabel, dayStopLabel, decisionLabel, entryLabel, terminalWordsParts } from "../labels.js";
import { protectionEvent } from "../protection_model.js";

// The states the program can report, from its own enumeration and from the function that writes
// their codes: a state added there without a label here fails this test.
function programStates() {
  const header = fs.readFileSync(new URL("../../../src/app/auto_status.hpp", import.meta.url), "utf8");
  const body = /enum class AutoState\s*\{([^}]*)\}/.exec(header);
  assert.ok(body, "enum class AutoState not found in src/app/auto_status.hpp");
  const enumerators = body[1]
    .replace(/\/\/[^\n]*/g, "")
    .split(",")
    .map((name) => name.trim())
    .filter(Boolean)
    .map((name) => name.toUpperCase());
  const source = fs.readFileSync(new URL("../../../src/app/auto_status.cpp", import.meta.url), "utf8");
  const writer = /auto_state_code\(AutoState state\)\s*\{([\s\S]*?)\n\}/.exec(source);
  assert.ok(writer, "auto_state_code not found in src/app/auto_status.cpp");
  const codes = [...writer[1].matchAll(/case AutoState::(\w+):\s*return "([A-Z0-9_]+)";/g)];
  return { enumerators, codes };
}

describe("automatic states", () => {
  it("every state the program can report has a French label, and no label names a state it lacks", () => {
    const { enumerators, codes } = programStates();
    assert.ok(enumerators.length >= 20, "read " + enumerators.length + " states");
    // Each state's code is its enumerator in capitals, so the enumeration is the list.
    assert.deepEqual(codes.map(([, name]) => name.toUpperCase()), enumerators);
    assert.deepEqual(codes.map(([, , code]) => code), enumerators);
    for (const state of enumerators) {
      assert.ok(AUTO_STATE_LABELS[state], "no label for " + state);
      assert.doesNotMatch(AUTO_STATE_LABELS[state], /[A-Z]{2,}_|_/, state + " reads as a code");
    }
    assert.deepEqual(Object.keys(AUTO_STATE_LABELS).sort(), [...enumerators].sort());
  });

  it("keeps the code in the tooltip, and shows an unknown code as itself", () => {
    assert.deepEqual(autoStateLabel("RISK_PAUSED"), { text: "En pause: limite du jour atteinte", title: "Code: RISK_PAUSED" });
    assert.deepEqual(autoStateLabel("NEW_STATE"), { text: "NEW_STATE", title: "Code: NEW_STATE (sans libelle)" });
    assert.deepEqual(autoStateLabel(undefined), { text: "--", title: "" });
  });
});

describe("management decisions", () => {
  it("reads a decision as a sentence from its codes, its codes in the tooltip", () => {
    const cases = [
      [{ action: "REDUCE", reason: "MULTIPLE_OPPOSITE_SIGNALS", r: -0.23, simulated: true }, 42, {
        text: "Simulation #42: la gestion aurait reduit la position (plusieurs signaux opposes, a -0,23\u00a0R)",
        short: "Simulation: reduction a -0,23\u00a0R",
        title: "Codes: SIMULATION REDUCE MULTIPLE_OPPOSITE_SIGNALS",
      }],
      [{ action: "CLOSE", reason: "INVALIDATION_LEVEL_BROKEN", r: 1.5, simulated: true }, null, {
        text: "Simulation: la gestion aurait ferme la position (niveau d'invalidation franchi, a +1,50\u00a0R)",
        short: "Simulation: fermeture a +1,50\u00a0R",
        title: "Codes: SIMULATION CLOSE INVALIDATION_LEVEL_BROKEN",
      }],
      // Carried out: the program's line says whether the terminal accepted it.
      [{ action: "CLOSE", reason: "OPPOSITE_BOS", r: 0, simulated: false }, 7, {
        text: null,
        short: "Fermeture a 0,00\u00a0R",
        title: "Codes: CLOSE OPPOSITE_BOS \u00b7 cassure de structure opposee, a 0,00\u00a0R",
      }],
      // A reason this page does not know yet still reads, without underscores.
      [{ action: "HOLD", reason: "NEW_REASON", simulated: true }, 3, {
        text: "Simulation #3: la gestion aurait garde la position (new reason)",
        short: "Simulation: maintien",
        title: "Codes: SIMULATION HOLD NEW_REASON",
      }],
    ];
    for (const [decision, ticket, expected] of cases) assert.deepEqual(decisionLabel(decision, ticket), expected, JSON.stringify(decision));
    for (const bad of [null, {}, { action: "MOVE" }]) assert.equal(decisionLabel(bad), null);
  });

  it("words the journal's line and the positions table's label from the entry's decision", () => {
    const entry = {
      kind: "management", text: "SIMULATION #42: REDUCE MULTIPLE_OPPOSITE_SIGNALS a -0.23R", ticket: 42, event: "simulation",
      label: "SIMULATION REDUCE MULTIPLE_OPPOSITE_SIGNALS a -0.23R", stop: null,
      decision: { action: "REDUCE", reason: "MULTIPLE_OPPOSITE_SIGNALS", r: -0.23, simulated: true },
    };
    assert.match(entryLabel(entry).text, /^Simulation #42: la gestion aurait reduit la position/);
    assert.equal(protectionEvent(entry).label, "Simulation: reduction a -0,23\u00a0R");
    // A carried-out decision keeps the program's text.
    const closed = { ...entry, text: "Position 42 fermee", event: null, decision: { ...entry.decision, simulated: false } };
    assert.equal(entryLabel(closed).text, "Position 42 fermee");
    assert.equal(entryLabel({ kind: "order", text: "x" }), null);
  });
});

describe("the terminal's own words", () => {
  it("are set apart where the program's text quotes them, and nowhere else", () => {
    const cases = [
      ["Connexion refusee: Authorization failed (code -6)", "Authorization failed",
        [{ text: "Connexion refusee: ", terminal: false }, { text: "Authorization failed", terminal: true }, { text: " (code -6)", terminal: false }]],
      ["Ordre BUY EURUSD - code MT5 10009: Request executed", "Request executed",
        [{ text: "Ordre BUY EURUSD - code MT5 10009: ", terminal: false }, { text: "Request executed", terminal: true }]],
      ["Ordre refuse", "Request executed", [{ text: "Ordre refuse", terminal: false }]],
      ["Ordre refuse", "", [{ text: "Ordre refuse", terminal: false }]],
      ["Ordre refuse", null, [{ text: "Ordre refuse", terminal: false }]],
    ];
    for (const [text, words, parts] of cases) assert.deepEqual(terminalWordsParts(text, words), parts, text);
  });
});

describe("day stop reasons", () => {
  it("every reason a backtest writes for a stopped day has a French label, and no other", () => {
    const source = fs.readFileSync(new URL("../../../src/backtest/backtest_run.cpp", import.meta.url), "utf8");
    const writer = /std::string day_stop_code\(gateway::RefusalReason reason\)\s*\{([\s\S]*?)\n\}/.exec(source);
    assert.ok(writer, "day_stop_code not found in src/backtest/backtest_run.cpp");
    const codes = [...writer[1].matchAll(/return "([A-Z_]+)";/g)].map(([, code]) => code);
    assert.ok(codes.length >= 6 && codes.includes("DAILY_WIN_TARGET") && codes.includes("OTHER"), codes.join(","));
    assert.deepEqual(Object.keys(DAY_STOP_LABELS).sort(), [...codes].sort());
    for (const code of codes) assert.deepEqual(dayStopLabel(code), { text: DAY_STOP_LABELS[code], title: "Code: " + code });
    assert.deepEqual(dayStopLabel("NEW_LIMIT"), { text: "NEW_LIMIT", title: "Code: NEW_LIMIT (sans libelle)" });
  });
});
