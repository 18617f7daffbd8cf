// The order ticket: what is read from the fields, what a quote shows, and what is sent.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  quoteArguments, typedOrder, quoteView, volumeNote, orderConfirmation, placeOrderArguments, commandOutcome,
  STOP_REQUIRED, VOLUME_INVALID, TARGET_INVALID, UNREADABLE_QUOTE,
} from "../order_ticket_model.js";

// An `order_ticket_quote` reply of the program for a BUY with a stop.
const QUOTE = {
  ok: true, symbol: "Volatility 75 Index", side: "BUY", bid: 4100.5, ask: 4101.25, entry: 4101.25, digits: 2,
  volume_min: 0.001, volume_max: 10.0, volume_step: 0.001, volume: 0.05, volume_message: "",
  risk_cash: 12.5, risk_percent: 0.125, risk_message: "", currency: "USD",
};

describe("typedOrder", () => {
  const fields = { side: "BUY", volume: "0,05", stop: " 4050.5 ", target: "" };
  it("reads the side, a decimal comma, and an empty target as none", () => {
    assert.deepEqual(typedOrder(fields), { order: { side: "BUY", volume: 0.05, stopLoss: 4050.5, takeProfit: 0 } });
    assert.equal(typedOrder({ ...fields, target: "4200" }).order.takeProfit, 4200);
  });

  it("refuses an order without a stop, with the program's words, and other unreadable fields", () => {
    const cases = [
      [{ stop: "" }, STOP_REQUIRED],
      [{ stop: "0" }, STOP_REQUIRED],
      [{ stop: "-3" }, STOP_REQUIRED],
      [{ stop: "abc" }, "Stop invalide"],
      [{ volume: "" }, VOLUME_INVALID],
      [{ volume: "0" }, VOLUME_INVALID],
      [{ volume: "1.2.3" }, VOLUME_INVALID],
      [{ target: "-1" }, TARGET_INVALID],
      [{ target: "haut" }, TARGET_INVALID],
      [{ side: "HOLD" }, "Choisissez achat ou vente"],
    ];
    for (const [change, refusal] of cases) {
      assert.deepEqual(typedOrder({ ...fields, ...change }), { refused: refusal }, JSON.stringify(change));
    }
  });

  it("asks quotes with 0 for what is not typed yet, so the program says what is missing", () => {
    assert.deepEqual(quoteArguments("EURUSD", { side: "SELL", volume: "", stop: "x" }), ["EURUSD", "SELL", 0, 0]);
    assert.deepEqual(quoteArguments("EURUSD", { side: "BUY", volume: "0.1", stop: "1.09" }), ["EURUSD", "BUY", 0.1, 1.09]);
  });
});

describe("quoteView", () => {
  it("shows the prices with the symbol's digits, the grid and the risk in account currency", () => {
    const { quote } = quoteView(QUOTE);
    assert.equal(quote.prices, "Bid 4100.50 \u00b7 Ask 4101.25");
    assert.equal(quote.grid, "Lots: min 0.001 \u00b7 max 10 \u00b7 pas 0.001");
    assert.equal(quote.risk, "Risque au stop: 12,50 USD (0,13\u00a0% de l'equite)");
    assert.equal(quote.riskCash, 12.5);
    assert.equal(quote.sendable, true);
    assert.equal(quote.blocked, "");
  });

  it("is not sendable without a volume or a risk, and says why, the volume first", () => {
    const noRisk = quoteView({ ...QUOTE, risk_cash: null, risk_percent: null, risk_message: STOP_REQUIRED }).quote;
    assert.equal(noRisk.sendable, false);
    assert.equal(noRisk.blocked, STOP_REQUIRED);
    assert.equal(noRisk.risk, "Risque au stop: --");
    const neither = quoteView({
      ...QUOTE, volume: null, volume_message: "Volume ou symbole invalide", risk_cash: null, risk_message: STOP_REQUIRED,
    }).quote;
    assert.equal(neither.blocked, "Volume ou symbole invalide");
  });

  it("shows a refusal as its message and rejects a reply it cannot read", () => {
    assert.deepEqual(quoteView({ ok: false, message: "Compte deconnecte" }), { refused: "Compte deconnecte" });
    for (const reply of [null, [], { ok: true }, { ...QUOTE, side: "HOLD" }, "x"]) {
      assert.throws(() => quoteView(reply), { message: UNREADABLE_QUOTE });
    }
  });
});

describe("sending", () => {
  const order = { side: "BUY", volume: 0.0504, stopLoss: 4050.5, takeProfit: 0 };
  const { quote } = quoteView(QUOTE);

  it("notes a volume the program put on its grid", () => {
    assert.equal(volumeNote(0.0504, quote), "Volume ramene a la grille du broker: 0.05");
    assert.equal(volumeNote(0.05, quote), "");
    assert.equal(volumeNote(null, quote), "");
  });

  it("confirms with the quoted volume and risk, then sends the quoted symbol and volume", () => {
    assert.deepEqual(orderConfirmation(order, quote), {
      title: "Achat 0.05 lot Volatility 75 Index ?",
      lines: [
        "BUY 0.05 Volatility 75 Index au marche (4101.25)",
        "Stop 4050.50 \u00b7 Objectif aucun",
        "Risque au stop: 12,50 USD (0,13\u00a0% de l'equite)",
      ],
      accept: "Envoyer l'ordre",
    });
    assert.deepEqual(placeOrderArguments(order, quote), ["BUY", "Volatility 75 Index", 0.05, 4050.5, 0]);
  });

  it("reads a command's reply, and rejects one without its ok flag", () => {
    assert.deepEqual(commandOutcome({ ok: false, message: "Marche ferme" }, "place_order"), { ok: false, message: "Marche ferme" });
    assert.deepEqual(commandOutcome({ ok: true }, "close_position"), { ok: true, message: "Commande acceptee" });
    assert.throws(() => commandOutcome({ message: "x" }, "place_order"), { message: "Reponse illisible de place_order" });
  });
});
