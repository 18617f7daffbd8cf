// The "Simulateur" panel's logic, without the DOM: which switches it shows and their state, the
// facts it lists, and the arguments it sends to `simulator_control` from what the user typed.
//
// The program answers `simulator_state` with
//   {"ok": true, "seed", "origin", "servers", "settings": {...}, "terminal": {...}, "account": {...}}
// and {"ok": false, "message"} while the connected terminal is not the simulator; each action
// answers {"ok", "message", "ticket"?, "state"?} with the state after it.

export const SWITCHES = [
  { action: "terminal_trade_allowed", group: "terminal", key: "trade_allowed", label: "Algo Trading du terminal" },
  { action: "tradeapi_disabled", group: "terminal", key: "tradeapi_disabled", label: "API de trading coupee" },
  { action: "account_trade_allowed", group: "account", key: "trade_allowed", label: "Trading autorise sur le compte" },
  { action: "account_trade_expert", group: "account", key: "trade_expert", label: "Trading automatique autorise sur le compte" },
];

export function isSimulatorState(reply) {
  return Boolean(reply) && reply.ok === true && typeof reply.terminal === "object" && reply.terminal !== null;
}

// action -> true, false, or null when the state does not say.
export function switchValues(state) {
  return Object.fromEntries(SWITCHES.map(({ action, group, key }) => {
    const value = state && state[group] ? state[group][key] : undefined;
    return [action, typeof value === "boolean" ? value : null];
  }));
}

function text(value) {
  return value === undefined || value === null || value === "" ? "--" : String(value);
}

function yesNo(value) {
  return value === true ? "oui" : value === false ? "non" : "--";
}

// [label, text] pairs, in the panel's order.
export function settingFacts(state) {
  const settings = (state && state.settings) || {};
  const account = (state && state.account) || {};
  const origin = typeof state?.origin === "string" ? state.origin.slice(0, 10) : undefined;
  return [
    ["Seed", text(state?.seed)],
    ["Historique depuis", text(origin)],
    ["Compte", account.login !== undefined ? text(account.login) + " sur " + text(account.server) : "--"],
    ["Serveurs", Array.isArray(state?.servers) && state.servers.length ? state.servers.join(", ") : "--"],
    ["Seed des reglages", settings.seed === null ? "aleatoire" : text(settings.seed)],
    ["Balance de depart", text(settings.starting_balance)],
    ["Levier", settings.leverage !== undefined ? "1:" + settings.leverage : "--"],
    ["Commission par lot", text(settings.commission_per_lot)],
    ["Delai d'execution", settings.execution_delay_ms !== undefined ? settings.execution_delay_ms + " ms" : "--"],
    ["Serveur reel simule", yesNo(settings.real_mode_server)],
  ];
}

// A decimal typed with a point or a comma; null when the text is not one.
export function decimal(raw) {
  const typed = String(raw ?? "").trim().replace(",", ".");
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(typed)) return null;
  return Number(typed);
}

function optionalLevel(raw, label) {
  if (String(raw ?? "").trim() === "") return { value: undefined };
  const value = decimal(raw);
  return value === null ? { error: label + " invalide" } : { value };
}

// {arguments} for "open_position", or {error} with the French reason. An empty stop or target is
// left out: the position opens without one.
export function openArguments({ symbol, side, volume, sl, tp }) {
  const name = String(symbol ?? "").trim();
  if (!name) return { error: "Actif manquant" };
  if (side !== "BUY" && side !== "SELL") return { error: "Sens invalide: BUY ou SELL" };
  const lots = decimal(volume);
  if (lots === null || lots <= 0) return { error: "Volume invalide" };
  const stop = optionalLevel(sl, "Stop");
  if (stop.error) return { error: stop.error };
  const target = optionalLevel(tp, "Objectif");
  if (target.error) return { error: target.error };
  const args = { symbol: name, side, volume: lots };
  if (stop.value !== undefined) args.sl = stop.value;
  if (target.value !== undefined) args.tp = target.value;
  return { arguments: args };
}

// {arguments} for "close_position" (no volume: the whole position), or {error}.
export function closeArguments({ ticket, volume }) {
  const typed = String(ticket ?? "").trim();
  if (!/^[1-9]\d*$/.test(typed)) return { error: "Ticket invalide" };
  const args = { ticket: Number(typed) };
  if (String(volume ?? "").trim() !== "") {
    const lots = decimal(volume);
    if (lots === null || lots <= 0) return { error: "Volume invalide" };
    args.volume = lots;
  }
  return { arguments: args };
}

// The line shown under the panel after an action: {text, tone}.
export function replyMessage(reply) {
  if (!reply || typeof reply !== "object") return { text: "Reponse illisible du simulateur", tone: "bad" };
  const fallback = reply.ok === true ? "Fait" : "Refuse par le simulateur";
  return { text: typeof reply.message === "string" && reply.message ? reply.message : fallback, tone: reply.ok === true ? "good" : "bad" };
}
