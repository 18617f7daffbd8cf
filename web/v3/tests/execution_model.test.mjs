// Executing the analysed signal, and the real-account authorization it may ask for.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  executableSignal, executionArguments, executionConfirmation, executionOutcome, movedLevelsNote, previewOutcome,
  UNREADABLE_EXECUTION, UNREADABLE_PREVIEW,
} from "../execution_model.js";
import {
  authorizationView, authorizationRequest, askUntilDecided, needsRealConfirmation, UNREADABLE_CONFIRMATION,
} from "../authorization_model.js";

// An `analyze` reply with an executable BUY.
const BUY = {
  ok: true, symbol: "EURUSD", direction: "BUY", confidence: 92, entry: 1.1002, stop_loss: 1.098,
  take_profits: [1.1025, 1.105], signal_token: "0123456789abcdef01234567",
};

// A dry run that passes for it: the levels prepared at the live price, not the plan's.
const PREVIEW = {
  ok: true, message: "Signal executable", symbol: "EURUSD", side: "BUY", digits: 5, entry: 1.10025,
  stop_loss: 1.098, take_profit: 1.10475, volume: 0.05, risk_cash: 11.25, risk_percent: 0.1125,
  risk_limit_percent: 0.25, currency: "USD", authorization_required: false,
};

// The real-account confirmation reply.
const CONFIRMATION = {
  ok: false, enabled: false, message: "Autorisez d'abord la session AUTO reelle avant d'executer un signal IA",
  needs_real_confirmation: true, required_phrase: "ACTIVER AUTO REEL 1001",
  account: { login: 1001, server: "Kelvoran-Live", currency: "USD", balance: 2500 },
  safeguards: {
    default_risk_percent: 0.25, max_risk_percent: 1000000.0, daily_loss_percent: 5, max_auto_positions: 3,
    hard_stop_loss_required: true, manual_position_protection_available: true, authorization_scope: "session",
  },
  auto_status: {},
};

describe("executableSignal", () => {
  it("offers BUY and SELL from a confidence of 85 with a token, and sends exactly what was shown", () => {
    const signal = executableSignal(BUY);
    assert.deepEqual(executionArguments(signal), ["EURUSD", "BUY", "0123456789abcdef01234567"]);
    assert.equal(executableSignal({ ...BUY, direction: "SELL", confidence: 85 }).direction, "SELL");
  });

  it("offers nothing to wait on, below 85, without a token or for a refusal", () => {
    const cases = [
      { direction: "ATTENDRE" }, { confidence: 84.9 }, { confidence: null }, { signal_token: "" },
      { signal_token: undefined }, { ok: false }, { symbol: "" },
    ];
    for (const change of cases) assert.equal(executableSignal({ ...BUY, ...change }), null, JSON.stringify(change));
    assert.equal(executableSignal(null), null);
  });

});

describe("the dry run", () => {
  it("reads the order it prepared, or its refusal", () => {
    const { prepared } = previewOutcome(PREVIEW);
    assert.deepEqual(prepared, {
      symbol: "EURUSD", side: "BUY", digits: 5, entry: 1.10025, stopLoss: 1.098, takeProfit: 1.10475, volume: 0.05,
      riskCash: 11.25, riskPercent: 0.1125, currency: "USD", authorizationRequired: false,
    });
    assert.deepEqual(previewOutcome({ ok: false, message: "Limite de positions configuree atteinte (1)" }),
      { refused: "Limite de positions configuree atteinte (1)" });
    for (const reply of [null, { message: "x" }, { ...PREVIEW, volume: null }, { ...PREVIEW, stop_loss: "1.09" }]) {
      assert.throws(() => previewOutcome(reply), { message: UNREADABLE_PREVIEW }, JSON.stringify(reply));
    }
  });

  it("asks with the prepared entry, stop, target, volume and risk, never the plan's targets", () => {
    const signal = executableSignal(BUY);
    const question = executionConfirmation(signal, previewOutcome(PREVIEW).prepared);
    assert.equal(question.title, "Executer BUY EURUSD ?");
    assert.deepEqual(question.lines.slice(0, 3), [
      "Signal BUY \u00b7 confiance 92\u00a0%",
      "Entree 1.10025 \u00b7 Stop 1.09800 \u00b7 Objectif 1.10475",
      "Volume 0.05 lot \u00b7 risque au stop 11,25 USD (0,11\u00a0% de l'equite)",
    ]);
    assert.equal(question.lines.length, 4);
    const real = executionConfirmation(signal, previewOutcome({ ...PREVIEW, authorization_required: true }).prepared);
    assert.equal(real.lines.at(-1), "Compte reel: l'autorisation de la session AUTO sera demandee d'abord.");
  });

  it("tells the levels sent when the price moved after the question", () => {
    const { prepared } = previewOutcome(PREVIEW);
    const sent = { ok: true, message: "ok", entry: 1.10025, stop_loss: 1.098, take_profit: 1.10475, volume: 0.05 };
    assert.equal(movedLevelsNote(prepared, sent), "");
    assert.equal(movedLevelsNote(prepared, { ...sent, entry: 1.1003, take_profit: 1.1049 }),
      "Prix actualise a l'envoi: Entree 1.10030 \u00b7 Stop 1.09800 \u00b7 Objectif 1.10490 \u00b7 0.05 lot");
    assert.equal(movedLevelsNote(prepared, { ok: true, message: "ok", volume: 0.05 }), "");
  });
});

describe("executionOutcome", () => {
  it("tells a sent order, a refusal, and the need for the real-account authorization apart", () => {
    assert.deepEqual(executionOutcome({ ok: true, message: "Ordre execute", volume: 0.05 }),
      { done: { ok: true, message: "Ordre execute (0.05 lot)" } });
    assert.deepEqual(executionOutcome({ ok: false, message: "Signal expire: une nouvelle bougie est disponible. Relancez l'analyse" }),
      { done: { ok: false, message: "Signal expire: une nouvelle bougie est disponible. Relancez l'analyse" } });
    assert.deepEqual(executionOutcome(CONFIRMATION), { authorize: CONFIRMATION });
    assert.throws(() => executionOutcome({ message: "x" }), { message: UNREADABLE_EXECUTION });
  });
});

describe("authorization", () => {
  it("shows the account, the safeguards and the phrase to type", () => {
    const view = authorizationView(CONFIRMATION);
    assert.equal(view.phrase, "ACTIVER AUTO REEL 1001");
    assert.equal(view.accountLine, "Compte 1001 \u00b7 Kelvoran-Live \u00b7 balance 2\u202f500,00 USD");
    assert.equal(view.limits, "Risque par trade par defaut 0.25 % \u00b7 perte journaliere 5,00\u00a0% \u00b7 positions max 3");
    assert.equal(view.defaultRisk, 0.25);
    assert.equal(view.riskBounds, "0.1 a 1e+06 %");
    assert.equal(view.scope, "Valable pour cette session uniquement");
    assert.equal(view.manualProtectionAvailable, true);
    assert.ok(needsRealConfirmation(CONFIRMATION));
    assert.throws(() => authorizationView({ ok: false, message: "x" }), { message: UNREADABLE_CONFIRMATION });
  });

  it("builds the request from the fields, leaving the judging to the program", () => {
    assert.deepEqual(authorizationRequest({ acknowledged: true, phrase: " activer auto reel 1001 ", risk: "0,5", protectManual: true }),
      { acknowledged: true, phrase: " activer auto reel 1001 ", risk_percent: 0.5, protect_manual_positions: true });
    // An empty risk lets the program take the configured one; an unreadable one goes as typed.
    assert.deepEqual(authorizationRequest({ acknowledged: false, phrase: "", risk: "", protectManual: false }),
      { acknowledged: false, phrase: "", protect_manual_positions: false });
    assert.equal(authorizationRequest({ acknowledged: true, phrase: "", risk: " beaucoup " }).risk_percent, "beaucoup");
  });
});

describe("askUntilDecided", () => {
  const REQUEST = { acknowledged: true, phrase: "ACTIVER AUTO REEL 1001", protect_manual_positions: false };

  it("asks again with the program's refusal until a reply no longer asks", async () => {
    const shown = [];
    const answers = [{ ...CONFIRMATION, message: "Phrase de confirmation incorrecte" }, { ok: true, enabled: true, message: "AUTO REEL SECURISE actif" }];
    const sent = [];
    const decided = await askUntilDecided(CONFIRMATION, {
      fill: async (reply, refusal) => {
        shown.push(refusal);
        return REQUEST;
      },
      submit: async (request) => {
        sent.push(request);
        return answers.shift();
      },
    });
    assert.deepEqual(shown, ["", "Phrase de confirmation incorrecte"]);
    assert.equal(sent.length, 2);
    assert.equal(decided.message, "AUTO REEL SECURISE actif");
  });

  it("sends nothing once cancelled, and hands back a refusal that does not ask again", async () => {
    let submitted = 0;
    const submit = async () => {
      submitted += 1;
      return { ok: false, message: "Activez le bouton Algo Trading dans MT5" };
    };
    assert.equal(await askUntilDecided(CONFIRMATION, { fill: async () => null, submit }), null);
    assert.equal(submitted, 0);
    assert.deepEqual(await askUntilDecided(CONFIRMATION, { fill: async () => REQUEST, submit }),
      { ok: false, message: "Activez le bouton Algo Trading dans MT5" });
  });
});
