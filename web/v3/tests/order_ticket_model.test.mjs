// The order ticket: what is read from the fields, what a quote shows, and what is sent.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  quoteArguments, typedOrder, fieldReads, quoteView, volumeNote, orderConfirmation, limitConfirmation, placeOrderArguments,
  commandOutcome, sendQuoteArguments, defaultRiskText, sizedText, refusalStillHolds,
  STOP_REQUIRED, VOLUME_INVALID, TARGET_INVALID, UNREADABLE_QUOTE, RISK_INVALID,
} from "../order_ticket_model.js";

// An `order_ticket_quote` reply of the program for a BUY with a stop.
const QUOTE = {
  ok: true, symbol: "Volatility 75 Index", side: "BUY", bid: 4100.5, ask: 4101.25, entry: 4101.25, digits: 2,
  volume_min: 0.001, volume_max: 10.0, volume_step: 0.001, volume: 0.05, volume_message: "",
  risk_cash: 12.5, risk_percent: 0.125, risk_message: "", risk_limit_percent: 1.0, currency: "USD",
};

describe("typedOrder", () => {
  const fields = { side: "BUY", volume: "0,05", stop: " 4050.5 ", target: "" };
  it("reads the side, a decimal comma, and an empty target as none", () => {
    assert.deepEqual(typedOrder(fields), { order: { side: "BUY", volume: 0.05, stopLoss: 4050.5, takeProfit: 0 } });
    assert.equal(typedOrder({ ...fields, target: "4200" }).order.takeProfit, 4200);
  });

  it("refuses an order without a stop, with the program's words, and other unreadable fields", () => {
    const cases = [
      [{ stop: "" }, STOP_REQUIRED, "stop"],
      [{ stop: "0" }, STOP_REQUIRED, "stop"],
      [{ stop: "-3" }, STOP_REQUIRED, "stop"],
      [{ stop: "abc" }, "Stop invalide", "stop"],
      [{ volume: "" }, VOLUME_INVALID, "volume"],
      [{ volume: "0" }, VOLUME_INVALID, "volume"],
      [{ volume: "1.2.3" }, VOLUME_INVALID, "volume"],
      [{ target: "-1" }, TARGET_INVALID, "target"],
      [{ target: "haut" }, TARGET_INVALID, "target"],
      [{ side: "HOLD" }, "Choisissez achat ou vente", "side"],
    ];
    for (const [change, refusal, field] of cases) {
      const typed = { ...fields, ...change };
      assert.deepEqual(typedOrder(typed), { refused: refusal, field }, JSON.stringify(change));
      assert.equal(fieldReads(typed, field), false, JSON.stringify(change));
    }
  });

  it("tells a fixed field from the others, so its refusal goes even while another field is wrong", () => {
    const wrongStop = { ...fields, volume: "abc", stop: "" };
    assert.equal(typedOrder(wrongStop).field, "volume");
    assert.equal(fieldReads({ ...wrongStop, volume: "0.1" }, "volume"), true);
    assert.equal(fieldReads({ ...wrongStop, volume: "0.1" }, "stop"), false);
    assert.equal(fieldReads({ ...fields, target: "" }, "target"), true);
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

describe("the risk against the limit per position", () => {
  const ABOVE = " au stop, au-dessus de la limite de ";

  it("warns only of a risk above the limit, with figures that read above it", () => {
    const cases = [
      ["far above", { risk_percent: 28.1 }, "Risque 28,10\u00a0%" + ABOVE + "1\u00a0% par position"],
      ["within", { risk_percent: 0.5 }, ""],
      ["at the limit", { risk_percent: 1 }, ""],
      ["at the limit but for the division's last bits", { risk_percent: 1 + 1e-12 }, ""],
      ["just above: the decimals it takes", { risk_percent: 1.004 }, "Risque 1,004\u00a0%" + ABOVE + "1\u00a0% par position"],
      ["a fraction of a limit, written as the header writes it", { risk_percent: 0.0801, risk_limit_percent: 0.075 },
        "Risque 0,08\u00a0%" + ABOVE + "0,075\u00a0% par position"],
      ["a risk not known against equity", { risk_percent: null }, ""],
      ["no risk at all", { risk_cash: null, risk_percent: 30, risk_message: STOP_REQUIRED }, ""],
      ["a program that sends no limit", { risk_percent: 28.1, risk_limit_percent: undefined }, ""],
      ["a limit that was not read", { risk_percent: 28.1, risk_limit_percent: 0 }, ""],
      ["a limit that is not a number", { risk_percent: 28.1, risk_limit_percent: "1" }, ""],
    ];
    for (const [name, change, warning] of cases) {
      const { quote } = quoteView({ ...QUOTE, ...change });
      assert.equal(quote.limitWarning, warning, name);
      assert.equal(quote.aboveLimit, warning !== "", name);
    }
  });

  it("leaves an order above the limit sendable: the second confirmation decides", () => {
    assert.equal(quoteView({ ...QUOTE, risk_percent: 28.1 }).quote.sendable, true);
  });

  it("asks the second confirmation with the cash and the share at risk against the limit", () => {
    const { quote } = quoteView({ ...QUOTE, volume: 0.5, risk_cash: 2810, risk_percent: 28.1, risk_limit_percent: 0.25 });
    assert.deepEqual(limitConfirmation({ side: "SELL", volume: 0.5, stopLoss: 4200, takeProfit: 0 }, quote), {
      title: "Risque au-dessus de la limite par position",
      lines: [
        "Vente 0.5 lot Volatility 75 Index: 2\u202f810,00 USD perdus si le stop est touche",
        "Soit 28,10\u00a0% de l'equite, pour une limite de 0,25\u00a0% par position",
        "Reduisez le volume ou rapprochez le stop pour rester dans la limite",
      ],
      accept: "Envoyer malgre le risque",
    });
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

describe("lots from risk", () => {
  const fields = { side: "BUY", sizing: "risk", volume: "", riskPercent: "0,5", stop: "4050.5", target: "" };

  it("asks the program for the volume of a risk percent, never computing one", () => {
    assert.deepEqual(quoteArguments("Volatility 75 Index", fields), ["Volatility 75 Index", "BUY", 0, 4050.5, 0.5]);
    // The typed volume counts only when sizing by lots.
    assert.deepEqual(quoteArguments("X", { ...fields, sizing: "volume", volume: "0.2" }), ["X", "BUY", 0.2, 4050.5]);
    const typed = typedOrder(fields);
    assert.deepEqual(typed, { order: { side: "BUY", volume: null, stopLoss: 4050.5, takeProfit: 0, riskPercent: 0.5 } });
    assert.deepEqual(sendQuoteArguments("X", typed.order), ["X", "BUY", 0, 4050.5, 0.5]);
    assert.deepEqual(sendQuoteArguments("X", typedOrder({ ...fields, sizing: "volume", volume: "0.2" }).order), ["X", "BUY", 0.2, 4050.5]);
  });

  it("refuses a percent that is not one, and clears it once it reads", () => {
    for (const risk of ["", "0", "-1", "abc", "150"]) {
      assert.deepEqual(typedOrder({ ...fields, riskPercent: risk }), { refused: RISK_INVALID, field: "riskPercent" }, risk);
    }
    assert.equal(fieldReads({ ...fields, riskPercent: "abc" }, "riskPercent"), false);
    assert.equal(fieldReads({ ...fields, riskPercent: "1" }, "riskPercent"), true);
  });

  it("starts at the header's risk per position and shows the program's volume with the spread", () => {
    const { quote } = quoteView({ ...QUOTE, spread: 0.75, sizing_percent: 0.5, volume: 0.012, risk_limit_percent: 0.25 });
    assert.equal(defaultRiskText(quote), "0.25");
    assert.equal(sizedText(quote), "Lots calcules: 0.012 pour 0,5\u00a0% au stop");
    assert.equal(quote.prices, "Bid 4100.50 \u00b7 Ask 4101.25 \u00b7 Spread 0.75");
    assert.equal(sizedText(quoteView(QUOTE).quote), "");
    const unsized = quoteView({ ...QUOTE, sizing_percent: 0.5, volume: null, volume_message: STOP_REQUIRED }).quote;
    assert.equal(sizedText(unsized), "Lots calcules: --");
    assert.equal(unsized.blocked, STOP_REQUIRED);
  });

  it("lets a quote's refusal go once a quote no longer gives it", () => {
    const wrongSide = "Le stop d'un achat doit etre sous le prix d'entree";
    const blocked = quoteView({ ...QUOTE, risk_cash: null, risk_percent: null, risk_message: wrongSide }).quote;
    assert.equal(refusalStillHolds(wrongSide, blocked), true);
    assert.equal(refusalStillHolds(wrongSide, quoteView(QUOTE).quote), false);
  });
});
