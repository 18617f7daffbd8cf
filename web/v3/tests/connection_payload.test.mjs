// What the connection form sends.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { loginValue, connectionPayload, isLinkPath, linkTokenToSave } from "../connection_payload.js";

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

describe("the MT5 link token", () => {
  const cases = [
    // terminal path, typed token, token to save
    ["mt5-link://127.0.0.1:18812", " abc ", "abc"],
    [" mt5-link://windows-box", "abc", "abc"],
    ["mt5-link://127.0.0.1:18812", "  ", null],
    ["", "abc", null],
    ["simulator", "abc", null],
    ["MT5-LINK://host", "abc", null],
    ["C:\\MT5\\terminal64.exe", "abc", null],
  ];
  for (const [path, typed, expected] of cases) {
    it(JSON.stringify([path, typed]), () => {
      assert.equal(linkTokenToSave(path, typed), expected);
      assert.equal(isLinkPath(path), path.trim().startsWith("mt5-link://"));
    });
  }
  it("never travels in the connection payload", () => {
    const form = {
      platform: "MT5", broker: "", server: "S", login: "1", terminal_path: "mt5-link://h:1", account_mode: "demo",
      password: "p", link_token: "secret",
    };
    assert.equal(JSON.stringify(connectionPayload(form)).includes("secret"), false);
  });
});
