// What the connection form sends to `connect`, without the DOM.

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
