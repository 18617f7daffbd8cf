// The risk panel's fields from the program's rules, and what the panel reads and sends.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { RISK_GROUPS, RISK_LABELS } from "../risk_fields.js";
import {
  riskFields, defaultSettings, settingsOrDefaults, fieldValue, changedSettings, refusalText, fieldRefusalText, fieldTitle,
  automaticEntryNote, adjustedSettings, adjustedText,
} from "../risk_model.js";

// A reply shaped like the program's `risk_setting_rules`.
const REPLY = {
  settings: [
    { key: "max_auto_positions", kind: "whole", default: 1, min: 1, max: 1000000 },
    { key: "max_risk_percent", kind: "number", default: 1.0, min: 0.1, max: 1000000 },
    { key: "future_setting", kind: "number", default: 2.5, min: 0, max: 10 },
    { key: "use_break_even", kind: "boolean", default: true },
    { key: "odd_kind", kind: "texte", default: "x" },
    { key: "", kind: "number", default: 0 },
  ],
};

describe("riskFields", () => {
  it("takes kinds, bounds and defaults from the program and labels from the page, in the page's order", () => {
    assert.deepEqual(riskFields(REPLY), [
      { key: "max_risk_percent", kind: "number", default: 1.0, label: "Risque par position (%)", group: "risk", min: 0.1, max: 1000000 },
      { key: "max_auto_positions", kind: "whole", default: 1, label: "Positions AUTO simultanees", group: "limits", min: 1, max: 1000000 },
      { key: "use_break_even", kind: "boolean", default: true, label: "Break-even", group: "management" },
      { key: "future_setting", kind: "number", default: 2.5, label: "future_setting", group: "other", min: 0, max: 10 },
    ]);
  });

  it("refuses a reply without its list of settings", () => {
    for (const reply of [null, {}, { settings: {} }, "texte"]) {
      assert.throws(() => riskFields(reply), { message: "Reponse illisible de risk_setting_rules" });
    }
  });
});

describe("the page's labels", () => {
  it("name each key once, in a group the panel shows", () => {
    const keys = RISK_LABELS.map((label) => label.key);
    assert.equal(new Set(keys).size, keys.length);
    const groups = new Set(RISK_GROUPS.map((group) => group.id));
    for (const label of RISK_LABELS) assert.ok(groups.has(label.group), label.key + " in " + label.group);
    assert.ok(!RISK_LABELS.some((label) => label.group === "other"), "other holds only unlabelled settings");
  });
});

describe("values", () => {
  const fields = riskFields(REPLY);

  it("start from the program's defaults, and take the program's values where it has them", () => {
    assert.deepEqual(defaultSettings(fields),
      { max_risk_percent: 1.0, max_auto_positions: 1, use_break_even: true, future_setting: 2.5 });
    assert.deepEqual(settingsOrDefaults(fields, { max_risk_percent: 0.5, use_break_even: false, stranger: 1 }),
      { max_risk_percent: 0.5, max_auto_positions: 1, use_break_even: false, future_setting: 2.5 });
    assert.deepEqual(settingsOrDefaults(fields, null), defaultSettings(fields));
  });

  it("read a field as a number when its text is one, else as typed", () => {
    const number = fields[0];
    const check = fields[2];
    const cases = [
      [number, " 0.5 ", 0.5], [number, "1e2", 100], [number, "", ""], [number, "  ", "  "],
      // A French decimal comma reads as a point, as in every number field of the page.
      [number, "1,5", 1.5], [number, " 0,25 ", 0.25], [number, ",5", 0.5], [number, "1 000,5", 1000.5],
      [number, "1,5,2", "1,5,2"], [number, "1.5,2", "1.5,2"],
      [number, "abc", "abc"], [number, "Infinity", "Infinity"],
      [check, true, true], [check, false, false],
    ];
    for (const [field, raw, expected] of cases) assert.equal(fieldValue(field, raw), expected, JSON.stringify(raw));
  });

  it("send only what differs from the program's values", () => {
    const baseline = { max_risk_percent: 1, max_auto_positions: 1, use_break_even: true, future_setting: 2.5 };
    const values = { max_risk_percent: 1, max_auto_positions: 3, use_break_even: false, future_setting: "2,5" };
    assert.deepEqual(changedSettings(fields, values, baseline),
      { max_auto_positions: 3, use_break_even: false, future_setting: "2,5" });
    assert.deepEqual(changedSettings(fields, baseline, baseline), {});
  });
});

describe("refusalText", () => {
  const percent = { key: "max_risk_percent", kind: "number", label: "Risque par position (%)", min: 0.1, max: 1000000 };
  const check = { key: "use_break_even", kind: "boolean", label: "Break-even" };
  const message = "max_risk_percent doit etre compris entre 0.1 et 1e+06";
  it("words the refusal in the field's French name from its typed problem, never from the text", () => {
    const cases = [
      [percent, "range", "Risque par position (%): la valeur doit etre comprise entre 0,1 et 1\u202f000\u202f000"],
      [percent, "whole", "Risque par position (%): la valeur doit etre un nombre entier"],
      [percent, "invalid", "Risque par position (%): nombre attendu (par exemple 1,5)"],
      [check, "invalid", "Break-even: valeur invalide"],
      // Two settings at odds: the program's own sentence.
      [percent, "conflict", "Risque par position (%): " + message],
    ];
    for (const [field, problem, expected] of cases) assert.equal(refusalText(field, problem, message), expected, problem);
    // Beside the field, under its label, the reason alone.
    assert.equal(fieldRefusalText(percent, "whole", message), "La valeur doit etre un nombre entier");
    assert.equal(fieldRefusalText(percent, "conflict", "La limite par actif ne peut pas depasser la limite globale"),
      "La limite par actif ne peut pas depasser la limite globale");
  });
});

describe("adjustedSettings", () => {
  const fields = [
    { key: "max_risk_percent", kind: "number", label: "Risque par position (%)" },
    { key: "max_aggregate_open_risk_percent", kind: "number", label: "Budget de risque global (%)" },
    { key: "use_break_even", kind: "boolean", label: "Break-even" },
  ];
  it("names the settings the program changed besides those sent", () => {
    const before = { max_risk_percent: 1, max_aggregate_open_risk_percent: 3, use_break_even: true };
    const after = { max_risk_percent: 1000, max_aggregate_open_risk_percent: 1000, use_break_even: true };
    const adjusted = adjustedSettings(fields, { max_risk_percent: 1000 }, before, after);
    assert.deepEqual(adjusted, [{ key: "max_aggregate_open_risk_percent", label: "Budget de risque global (%)", value: 1000 }]);
    assert.equal(adjustedText(adjusted), "Ajuste par le programme: Budget de risque global (%) 1\u202f000");
    assert.deepEqual(adjustedSettings(fields, { max_risk_percent: 2 }, before, { ...before, max_risk_percent: 2 }), []);
    assert.equal(adjustedText([]), "");
  });
});

describe("fieldTitle", () => {
  it("shows the key and the accepted range", () => {
    assert.equal(fieldTitle({ key: "partial_close_percent", kind: "number", min: 30, max: 50 }), "partial_close_percent (30 a 50)");
    assert.equal(fieldTitle({ key: "a", kind: "number", min: 0.1 }), "a (min 0.1)");
    assert.equal(fieldTitle({ key: "use_break_even", kind: "boolean" }), "use_break_even");
  });
});

describe("automaticEntryNote", () => {
  const REFUSED = "Au-dela de 20\u00a0%: les entrees automatiques seront refusees";
  const cases = [
    ["max_risk_percent", 20, ""],
    ["max_risk_percent", 20.01, REFUSED],
    ["daily_loss_percent", 25, REFUSED],
    ["daily_loss_percent", 0.5, ""],
    ["max_aggregate_open_risk_percent", 30, ""],
    ["max_risk_percent", "30", ""],
    ["max_risk_percent", NaN, ""],
    ["constructor", 30, ""],
    // Nothing left to enter: no daily entry, or nothing watched.
    ["max_daily_auto_trades", 0, "0: aucune entree automatique par jour, le mode AUTO n'ouvrira rien"],
    ["max_daily_auto_trades", 1, ""],
    ["max_auto_watchlist", 0, "0: aucun actif surveille, le mode AUTO n'ouvrira rien"],
    ["max_auto_watchlist", 3, ""],
  ];
  for (const [key, value, expected] of cases) {
    it(key + " " + String(value), () => assert.equal(automaticEntryNote(key, value), expected));
  }

  it("follows the field's value as read from its text", () => {
    const field = { key: "max_risk_percent", kind: "number" };
    assert.equal(automaticEntryNote(field.key, fieldValue(field, " 21 ")), REFUSED);
    assert.equal(automaticEntryNote(field.key, fieldValue(field, "2e1")), "");
    assert.equal(automaticEntryNote(field.key, fieldValue(field, "20,5")), REFUSED);
  });

  it("says what the real-account limits cut", () => {
    const granted = { real: true, grantedRisk: 0.5 };
    assert.equal(automaticEntryNote("max_risk_percent", 2, granted),
      "Compte reel: les entrees automatiques risquent au plus 0,5\u00a0%, le risque accorde a l'autorisation de la session");
    assert.equal(automaticEntryNote("max_risk_percent", 0.5, granted), "");
    assert.match(automaticEntryNote("max_risk_percent", 1, { real: true, grantedRisk: null }), /^Compte reel: .*autorisation de la session$/);
    assert.equal(automaticEntryNote("max_risk_percent", 2, { real: false }), "");
    assert.equal(automaticEntryNote("daily_loss_percent", 5, granted), "");
  });
});
