// What the connection form sends.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { loginValue, connectionPayload } from "../connection_payload.js";

describe("loginValue", () => {
  const cases = [[" 70001 ", 70001], ["-5", -5], ["", ""], ["12a", "12a"], ["1.5", "1.5"], [" abc ", "abc"]];
  for (const [text, expected] of cases) {
    it(JSON.stringify(text), () => assert.equal(loginValue(text), expected));
  }
});

describe("connectionPayload", () => {
  it("trims the texts but not the password, and carries the changed settings", () => {
    const form = {
      platform: "MT5", broker: " Deriv ", server: " Kelvoran-Demo ", login: "70001 ", terminal_path: " ",
      account_mode: "demo", password: " pass word ",
    };
    assert.deepEqual(connectionPayload(form, { max_risk_percent: 0.5 }), {
      platform: "MT5", broker: "Deriv", server: "Kelvoran-Demo", login: 70001, terminal_path: "",
      account_mode: "demo", password: " pass word ", max_risk_percent: 0.5,
    });
  });
});
