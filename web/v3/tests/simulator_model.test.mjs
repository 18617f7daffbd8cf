// The "Simulateur" panel's logic: the switches and facts it shows from the program's state, and what
// it sends from what the user typed.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  SWITCHES, isSimulatorState, switchValues, settingFacts, decimal, openArguments, closeArguments, replyMessage,
} from "../simulator_model.js";

// Shaped like the program's `simulator_state` reply.
const STATE = {
  ok: true,
  seed: "18446744073709551557",
  origin: "2024-12-01T00:00:00Z",
  servers: ["Kelvoran-Demo", "Kelvoran-Contest"],
  settings: {
    seed: null, starting_balance: 10000.0, leverage: 500, commission_per_lot: 0.0, execution_delay_ms: 250,
    real_mode_server: false,
  },
  terminal: { trade_allowed: false, tradeapi_disabled: false },
  account: { login: 70001, server: "Kelvoran-Demo", trade_allowed: true, trade_expert: true },
};

describe("the simulator's state", () => {
  it("is recognised only from the simulator's own reply", () => {
    assert.equal(isSimulatorState(STATE), true);
    for (const reply of [null, { ok: false, message: "Simulateur non connecte" }, { ok: true }]) {
      assert.equal(isSimulatorState(reply), false);
    }
  });

  it("gives each switch its value, null where the state is silent", () => {
    assert.deepEqual(switchValues(STATE), {
      terminal_trade_allowed: false, tradeapi_disabled: false, account_trade_allowed: true, account_trade_expert: true,
    });
    assert.deepEqual(Object.values(switchValues({ terminal: { trade_allowed: "oui" } })), [null, null, null, null]);
    assert.deepEqual(SWITCHES.map((item) => item.action),
      ["terminal_trade_allowed", "tradeapi_disabled", "account_trade_allowed", "account_trade_expert"]);
  });

  it("lists the seed (kept as text: it may exceed the page's numbers) and the settings", () => {
    assert.deepEqual(settingFacts(STATE), [
      ["Seed", "18446744073709551557"],
      ["Historique depuis", "2024-12-01"],
      ["Compte", "70001 sur Kelvoran-Demo"],
      ["Serveurs", "Kelvoran-Demo, Kelvoran-Contest"],
      ["Seed des reglages", "aleatoire"],
      ["Balance de depart", "10000"],
      ["Levier", "1:500"],
      ["Commission par lot", "0"],
      ["Delai d'execution", "250 ms"],
      ["Serveur reel simule", "non"],
    ]);
    assert.ok(settingFacts({}).every(([, text]) => text === "--"));
  });
});

describe("what the panel sends", () => {
  it("reads decimals with a point or a comma, and nothing else", () => {
    const cases = [["0.5", 0.5], [" 1,25 ", 1.25], ["3", 3], [".5", 0.5], ["", null], ["-1", null], ["1e3", null], ["abc", null]];
    for (const [typed, expected] of cases) assert.equal(decimal(typed), expected, typed);
  });

  it("opens with or without a stop and target, and says what is wrong", () => {
    assert.deepEqual(openArguments({ symbol: " Step Index ", side: "BUY", volume: "0,5", sl: "4000", tp: "" }),
      { arguments: { symbol: "Step Index", side: "BUY", volume: 0.5, sl: 4000 } });
    assert.deepEqual(openArguments({ symbol: "EURUSD", side: "SELL", volume: "1", sl: "", tp: " " }),
      { arguments: { symbol: "EURUSD", side: "SELL", volume: 1 } });
    const refusals = [
      [{ symbol: " ", side: "BUY", volume: "1" }, "Actif manquant"],
      [{ symbol: "EURUSD", side: "", volume: "1" }, "Sens invalide: BUY ou SELL"],
      [{ symbol: "EURUSD", side: "BUY", volume: "0" }, "Volume invalide"],
      [{ symbol: "EURUSD", side: "BUY", volume: "1", sl: "bas" }, "Stop invalide"],
      [{ symbol: "EURUSD", side: "BUY", volume: "1", tp: "-2" }, "Objectif invalide"],
    ];
    for (const [values, error] of refusals) assert.deepEqual(openArguments(values), { error });
  });

  it("closes a whole position, or the volume typed", () => {
    assert.deepEqual(closeArguments({ ticket: " 42 ", volume: "" }), { arguments: { ticket: 42 } });
    assert.deepEqual(closeArguments({ ticket: "42", volume: "0.1" }), { arguments: { ticket: 42, volume: 0.1 } });
    for (const ticket of ["", "0", "4.2", "x"]) assert.deepEqual(closeArguments({ ticket }), { error: "Ticket invalide" });
    assert.deepEqual(closeArguments({ ticket: "42", volume: "0" }), { error: "Volume invalide" });
  });

  it("shows the program's message, in the tone of its answer", () => {
    assert.deepEqual(replyMessage({ ok: true, message: "Algo Trading desactive dans le terminal" }),
      { text: "Algo Trading desactive dans le terminal", tone: "good" });
    assert.deepEqual(replyMessage({ ok: false, message: "Simulateur non connecte" }),
      { text: "Simulateur non connecte", tone: "bad" });
    assert.deepEqual(replyMessage({ ok: false }), { text: "Refuse par le simulateur", tone: "bad" });
    assert.deepEqual(replyMessage(null), { text: "Reponse illisible du simulateur", tone: "bad" });
  });
});
