// The AUTO switch and the header's view of automatic trading.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  autoPhase, autoStatusView, switchView, toggleOutcome, StatusOrder, UNREADABLE_TOGGLE,
} from "../auto_switch_model.js";
import { clockTime } from "../format.js";

// A status object of a demo account whose last cycle found no signal.
const WAITING_SIGNAL = {
  enabled: true, operational: true, state: "WAITING_SIGNAL", message: "confirmations insuffisantes",
  symbol: "Volatility 75 Index", confidence: 62.7, last_check_at: "2026-12-16T18:42:13.123456Z",
  watchlist_count: 12, account_mode: "demo", requires_real_confirmation: false,
  risk_summary: "RISQUE 1% \u00b7 BUDGET 3% \u00b7 STOP 5% \u00b7 MAX 3",
};

describe("autoPhase", () => {
  it("tells off, running, paused, stopped by a guard and awaiting the real-account authorization apart", () => {
    const cases = [
      [{ enabled: false, state: "OFF" }, "off"],
      [{ enabled: false, state: "" }, "off"],
      [{ enabled: true, state: "MONITORING", operational: true }, "active"],
      [{ enabled: true, state: "WAITING_SIGNAL", operational: true }, "active"],
      [{ enabled: true, state: "ORDER_EXECUTED", operational: true }, "active"],
      // The mode stays on while a guard holds the cycle back, operational or not.
      [{ enabled: true, state: "RISK_PAUSED", operational: false }, "paused"],
      [{ enabled: true, state: "POSITION_LIMIT", operational: false }, "paused"],
      [{ enabled: true, state: "MT5_BLOCKED", operational: false }, "paused"],
      [{ enabled: true, state: "WAITING", operational: false }, "paused"],
      [{ enabled: true, state: "COOLDOWN", operational: true }, "paused"],
      [{ enabled: true, state: "CORRELATION_BLOCKED", operational: true }, "paused"],
      [{ enabled: true, state: "AGGREGATE_RISK_BLOCKED", operational: true }, "paused"],
      [{ enabled: true, state: "ORDER_REFUSED", operational: false }, "paused"],
      [{ enabled: true, state: "ERROR", operational: false }, "paused"],
      // Off with a guard's state: switched off by the cycle, or refused when switched on.
      [{ enabled: false, state: "ACCOUNT_MODE_BLOCKED" }, "stopped"],
      [{ enabled: false, state: "DISCONNECTED" }, "stopped"],
      [{ enabled: false, state: "UNSUPPORTED" }, "stopped"],
      [{ enabled: false, state: "MT5_BLOCKED" }, "stopped"],
      // The status record may still say on: the object's "enabled" is the mode itself.
      [{ enabled: false, state: "MONITORING", operational: true }, "stopped"],
      [{ enabled: false, state: "REAL_CONFIRMATION_REQUIRED" }, "confirm"],
      // A state this page does not know: the program's operational flag decides.
      [{ enabled: true, state: "NEW_STATE", operational: true }, "active"],
      [{ enabled: true, state: "NEW_STATE", operational: false }, "paused"],
    ];
    for (const [status, phase] of cases) assert.equal(autoPhase(status), phase, JSON.stringify(status));
  });
});

describe("autoStatusView", () => {
  it("shows the state, the phase, the message and the symbol, confidence, watch list and last check", () => {
    const view = autoStatusView(WAITING_SIGNAL);
    assert.deepEqual({ ...view, details: undefined }, {
      on: true, state: "WAITING_SIGNAL", stateText: "AUTO: En attente d'un signal",
      stateTitle: "Etat du trading automatique \u00b7 Code: WAITING_SIGNAL", phase: "active", phaseText: "ACTIF",
      tone: "ok", message: "confirmations insuffisantes", details: undefined,
    });
    const checked = clockTime(new Date("2026-12-16T18:42:13.123Z"));
    assert.equal(view.details, "Volatility 75 Index \u00b7 confiance 62\u00a0% \u00b7 12 marches surveilles \u00b7 verifie a " + checked);
  });

  it("leaves out what the status does not carry, and everything while the mode is off", () => {
    const cases = [
      [{ symbol: "", confidence: 0, watchlist_count: 0, last_check_at: "" }, "0 marche surveille"],
      [{ symbol: "EURUSD", confidence: 0, watchlist_count: 1, last_check_at: "" }, "EURUSD \u00b7 1 marche surveille"],
      [{ symbol: "", watchlist_count: undefined, last_check_at: "hier" }, ""],
    ];
    for (const [change, details] of cases) {
      assert.equal(autoStatusView({ ...WAITING_SIGNAL, ...change }).details, details, JSON.stringify(change));
    }
    assert.equal(autoStatusView({ ...WAITING_SIGNAL, enabled: false, state: "OFF" }).details, "");
    // Whole seconds are written without a fraction.
    assert.match(autoStatusView({ ...WAITING_SIGNAL, last_check_at: "2026-12-16T18:42:13Z" }).details, /verifie a \d\d:\d\d:13$/);
  });

  it("shows a pause and a stop with the program's reason, and nothing for what is not a status", () => {
    const paused = autoStatusView({
      ...WAITING_SIGNAL, state: "RISK_PAUSED", operational: false, symbol: "", confidence: 0,
      message: "Perte journaliere maximale atteinte - reprise automatique au prochain jour de trading",
    });
    assert.deepEqual([paused.on, paused.phaseText, paused.tone, paused.message],
      [true, "EN PAUSE", "warn", "Perte journaliere maximale atteinte - reprise automatique au prochain jour de trading"]);
    const stopped = autoStatusView({ enabled: false, operational: false, state: "MT5_BLOCKED", message: "Activez le bouton Algo Trading dans MT5" });
    assert.deepEqual([stopped.on, stopped.phaseText, stopped.tone, stopped.message],
      [false, "ARRETE", "failed", "Activez le bouton Algo Trading dans MT5"]);
    assert.equal(autoStatusView({ enabled: false, state: "REAL_CONFIRMATION_REQUIRED" }).phaseText, "CONFIRMATION REQUISE");
    for (const value of [null, undefined, "OFF", [], 3]) assert.equal(autoStatusView(value), null);
  });
});

describe("switchView", () => {
  it("is checked while the mode is on, usable only while connected and idle, and names the click's action", () => {
    const cases = [
      [{ on: false, connected: true, busy: false }, { checked: false, disabled: false, label: "ACTIVER" }],
      [{ on: true, connected: true, busy: false }, { checked: true, disabled: false, label: "DESACTIVER" }],
      [{ on: true, connected: true, busy: true }, { checked: true, disabled: true, label: "DESACTIVER" }],
      [{ on: false, connected: false, busy: false }, { checked: false, disabled: true, label: "ACTIVER" }],
      // A request on its way says what it does, whatever status arrives meanwhile.
      [{ on: false, connected: true, busy: true, switching: true }, { checked: false, disabled: true, label: "ACTIVATION..." }],
      [{ on: true, connected: true, busy: true, switching: true }, { checked: true, disabled: true, label: "ACTIVATION..." }],
      [{ on: true, connected: true, busy: true, switching: false }, { checked: true, disabled: true, label: "DESACTIVATION..." }],
    ];
    for (const [state, expected] of cases) {
      const { checked, disabled, label } = switchView(state);
      assert.deepEqual({ checked, disabled, label }, expected, JSON.stringify(state));
    }
  });
});

describe("toggleOutcome", () => {
  it("tells switched on, off, refused and the need for the real-account authorization apart", () => {
    const on = { ok: true, enabled: true, message: "AUTO TRADE actif - 12 marches surveilles", auto_status: WAITING_SIGNAL };
    assert.deepEqual(toggleOutcome(on), { done: { ok: true, on: true, message: "AUTO TRADE actif - 12 marches surveilles" } });
    // Paused from the start is still on: the header says why.
    assert.deepEqual(toggleOutcome({ ok: true, enabled: true, message: "limite globale de 3 position(s) atteinte" }).done,
      { ok: true, on: true, message: "limite globale de 3 position(s) atteinte" });
    assert.deepEqual(toggleOutcome({ ok: true, enabled: false, message: "AUTO TRADE desactive" }).done,
      { ok: true, on: false, message: "AUTO TRADE desactive" });
    assert.deepEqual(toggleOutcome({ ok: false, enabled: false, message: "Mode du compte MT5 non confirme: AUTO bloque" }).done,
      { ok: false, on: false, message: "Mode du compte MT5 non confirme: AUTO bloque" });
    assert.equal(toggleOutcome({ ok: false, enabled: false }).done.message, "Activation AUTO refusee");
    const confirmation = { ok: false, enabled: false, needs_real_confirmation: true, message: "Phrase de confirmation incorrecte" };
    assert.deepEqual(toggleOutcome(confirmation), { authorize: confirmation });
    for (const reply of [null, {}, { ok: "true" }]) assert.throws(() => toggleOutcome(reply), { message: UNREADABLE_TOGGLE });
  });
});

describe("StatusOrder", () => {
  it("drops a status asked for before the last change of mode, and keeps one asked for after it", () => {
    const order = new StatusOrder();
    const beforeSwitch = order.stamp();
    assert.ok(order.isCurrent(beforeSwitch));
    order.changed();
    assert.ok(!order.isCurrent(beforeSwitch));
    assert.ok(order.isCurrent(order.stamp()));
  });
});
