// What the connection form sends to `connect`, and the MT5 link token it saves first, without the DOM.

// A whole number goes as a number; anything else as typed, for the application to refuse.
export function loginValue(text) {
  const trimmed = String(text).trim();
  return /^-?\d+$/.test(trimmed) ? Number(trimmed) : trimmed;
}

// `form`: the fields' texts by name; `settings`: the changed risk settings that accompany the
// connection. The password goes as typed (spaces may belong to it).
export function connectionPayload(form, settings = {}) {
  return {
    platform: form.platform,
    broker: form.broker.trim(),
    server: form.server.trim(),
    login: loginValue(form.login),
    terminal_path: form.terminal_path.trim(),
    account_mode: form.account_mode,
    password: form.password,
    ...settings,
  };
}

// A terminal path of this form reaches a MetaTrader 5 terminal through the MT5 link.
export const LINK_SCHEME = "mt5-link://";

export function isLinkPath(terminalPath) {
  return String(terminalPath).trim().startsWith(LINK_SCHEME);
}

// The link token to save before connecting: the typed token (trimmed) when the path is a link path
// and a token was typed; null otherwise (an empty field keeps the token already saved).
export function linkTokenToSave(terminalPath, tokenText) {
  const token = String(tokenText).trim();
  return isLinkPath(terminalPath) && token !== "" ? token : null;
}
