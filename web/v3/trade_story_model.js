// The "Histoire du trade" panel's logic, without the DOM: the texts of one trade's story, its
// timeline rows, the stop as a step series on the chart's bars, its markers, and which bars to read
// so that the chart shows the whole trade.
//
//   trade_story(ticket) / backtest_story(position_id) -> {"ok": true, "story": STORY} or
//     {"ok": false, "message"}; STORY has "position_id", "symbol", "side", "status", "origin",
//     "entry" {time, price, volume, stop_loss, take_profits, order_ticket, rotation, confidence,
//     reasons, analysis_report, signal_token}, "events" [{time, kind, author, label, from, to,
//     action, severity, r, price, volume, reason, text}] in time order, "stop_steps" [{time, stop}]
//     (the first is the initial stop) and "exit" (null while open) {time, price, reason,
//     reason_text, profit, r, mfe_r, mae_r, duration_seconds, early_exit}. Times are ISO UTC.
//   chart_bars(symbol, timeframe, before, count) -> {"ok", "symbol", "timeframe", "candles"}: the
//     `count` bars that opened before `before` (epoch seconds, 0 = now).

import { LOCALE, price, signedMoney, volume } from "./format.js";
import { barTimeOf } from "./chart_overlays.js";
import { isNumber, isObject } from "./values.js";

export const UNREADABLE_STORY = "Reponse illisible de l'histoire du trade";
export const STORY_COLORS = { stop: "#ff4d6a", target: "#22d39b", entry: "#19c6ff", exit: "#f5b942", refused: "#7f93b3" };

// The chart's timeframes from the finest, with their length; the story picks the finest that shows
// the whole trade in at most ZOOM_BARS bars.
export const STORY_TIMEFRAMES = [
  ["M1", 60], ["M5", 300], ["M15", 900], ["M30", 1800], ["H1", 3600], ["H4", 14400], ["D1", 86400],
];
const ZOOM_BARS = 160;
const MARGIN_BARS = 15;  // shown before the entry and after the exit

const AUTHORS = { user: "Utilisateur", protection: "Protection", management: "Gestion", terminal: "Terminal", program: "Programme" };
const ORIGINS = {
  automatic: "Cycle automatique", signal: "Signal execute", ticket: "Ordre manuel", terminal: "Ouvert au terminal", unknown: "Origine inconnue",
};
const KINDS = {
  entry: "Entree", stop_change: "Stop", target_change: "Objectif", change_refused: "Refus", management: "Gestion",
  partial_close: "Cloture partielle", exit: "Sortie",
};

const localFormat = new Intl.DateTimeFormat(LOCALE, {
  day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23",
});
const utcFormat = new Intl.DateTimeFormat(LOCALE, {
  day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23", timeZone: "UTC",
});

function text(value) {
  return typeof value === "string" ? value : "";
}

// Seconds since the epoch of an ISO text (or of seconds already); NaN when unreadable.
export function epochOf(value) {
  if (isNumber(value)) return value;
  if (typeof value !== "string" || !value.trim()) return NaN;
  const milliseconds = Date.parse(value);
  return Number.isFinite(milliseconds) ? Math.floor(milliseconds / 1000) : NaN;
}

// "05/01 10:00:00": the page's local time for a live trade, UTC (with its mark) for a backtest,
// whose simulated clock is the program's UTC.
export function storyTime(value, utc = false) {
  const seconds = epochOf(value);
  if (!Number.isFinite(seconds)) return "--";
  const date = new Date(seconds * 1000);
  return utc ? utcFormat.format(date) + " UTC" : localFormat.format(date);
}

// "1 h 05 min", "12 min 30 s", "3 j 4 h".
export function durationText(seconds) {
  if (!isNumber(seconds) || seconds < 0) return "--";
  const whole = Math.round(seconds);
  const days = Math.floor(whole / 86400);
  const hours = Math.floor((whole % 86400) / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  if (days > 0) return days + " j " + hours + " h";
  if (hours > 0) return hours + " h " + String(minutes).padStart(2, "0") + " min";
  if (minutes > 0) return minutes + " min " + String(whole % 60).padStart(2, "0") + " s";
  return whole + " s";
}

function rText(value) {
  return isNumber(value) ? (value > 0 ? "+" : "") + value.toFixed(2) + " R" : "--";
}

// Where the entry came from: "Cycle automatique (2/5 de la liste)", "Ordre manuel (ordre 123)".
export function originText(story) {
  const base = ORIGINS[story.origin] ?? ORIGINS.unknown;
  const entry = isObject(story.entry) ? story.entry : {};
  const rotation = isObject(entry.rotation) ? entry.rotation : null;
  if (story.origin === "automatic" && rotation && Number.isInteger(rotation.index) && Number.isInteger(rotation.of)) {
    return base + " (" + rotation.index + "/" + rotation.of + " de la liste)";
  }
  if (Number.isInteger(entry.order_ticket)) return base + " (ordre " + entry.order_ticket + ")";
  return base;
}

// A sentence for an event the program gave no text for.
function eventSentence(event) {
  const from = isNumber(event.from) ? price(event.from) : "--";
  const to = isNumber(event.to) ? price(event.to) : "--";
  switch (event.kind) {
    case "stop_change": return "Stop deplace de " + from + " a " + to;
    case "target_change": return "Objectif deplace de " + from + " a " + to;
    case "change_refused": return "Changement refuse (" + from + " vers " + to + ")";
    case "management": return "Decision " + text(event.action) + (event.reason ? " (" + event.reason + ")" : "");
    case "partial_close": return "Cloture partielle de " + volume(event.volume) + " a " + price(event.price);
    case "exit": return "Sortie a " + price(event.price);
    case "entry": return "Entree a " + price(event.price);
    default: return text(event.reason) || "--";
  }
}

// One row per event, in the story's order: { time, kind, kindText, author, text, refused }.
export function timelineRows(story, utc = false) {
  const events = Array.isArray(story.events) ? story.events : [];
  return events.filter(isObject).map((event) => {
    const author = AUTHORS[event.author] ?? (text(event.author) || "--");
    const label = text(event.label);
    return {
      time: storyTime(event.time, utc),
      kind: text(event.kind),
      kindText: KINDS[event.kind] ?? text(event.kind),
      author: label ? author + " \u00b7 " + label : author,
      text: text(event.text) || eventSentence(event),
      refused: event.kind === "change_refused",
    };
  });
}

// The stop as a step line on the chart's bars: a point at the bar of each accepted change (the
// last change within a bar wins) and one at the bar after `endTime`'s (the exit, else the last
// bar, or one bar's width past the last one), since a step holds its level until the next point:
// the stop at the exit covers the exit's bar. [{ time, value }] in time order; empty without bars
// or steps.
export function stopSeries(steps, rows, endTime) {
  if (!Array.isArray(steps) || !Array.isArray(rows) || rows.length === 0) return [];
  const points = [];
  const put = (time, value) => {
    const bar = time < rows[0].time ? rows[0].time : barTimeOf(time, rows);
    const last = points[points.length - 1];
    if (last && last.time === bar) last.value = value;
    else if (!last || last.time < bar) points.push({ time: bar, value });
  };
  for (const step of steps) {
    const time = epochOf(step?.time);
    if (Number.isFinite(time) && isNumber(step.stop) && step.stop > 0) put(time, step.stop);
  }
  if (points.length === 0) return [];
  const last = points[points.length - 1];
  const endBar = barTimeOf(Math.max(Number.isFinite(endTime) ? endTime : rows[rows.length - 1].time, last.time), rows);
  // Past the last bar, one bar's width further: a single point would draw no line at all.
  const after = rows.find((row) => row.time > endBar);
  const spacing = rows.length > 1 ? rows[rows.length - 1].time - rows[rows.length - 2].time : 60;
  if (after) put(after.time, last.value);
  else points.push({ time: endBar + spacing, value: last.value });
  return points;
}

// The entry's arrow, the partial closes and the exit's circle on the chart's bars, in time order.
export function storyMarkers(story, rows) {
  if (!Array.isArray(rows) || rows.length === 0) return [];
  const buy = story.side === "BUY";
  const markers = [];
  const add = (time, marker) => {
    const bar = Number.isFinite(time) ? barTimeOf(time, rows) : null;
    if (bar !== null) markers.push({ time: bar, ...marker });
  };
  const entry = isObject(story.entry) ? story.entry : {};
  add(epochOf(entry.time), {
    position: buy ? "belowBar" : "aboveBar", shape: buy ? "arrowUp" : "arrowDown", color: STORY_COLORS.entry,
    text: "Entree " + price(entry.price),
  });
  for (const event of Array.isArray(story.events) ? story.events : []) {
    if (isObject(event) && event.kind === "partial_close") {
      add(epochOf(event.time), { position: buy ? "aboveBar" : "belowBar", shape: "square", color: STORY_COLORS.exit, text: "Partielle" });
    }
  }
  if (isObject(story.exit)) {
    add(epochOf(story.exit.time), {
      position: buy ? "aboveBar" : "belowBar", shape: "circle", color: STORY_COLORS.exit,
      text: "Sortie " + signedMoney(story.exit.profit),
    });
  }
  return markers.sort((left, right) => left.time - right.time);
}

// Horizontal lines of the entry price and of each target: [{ kind, price, title }].
export function storyLevels(story) {
  const entry = isObject(story.entry) ? story.entry : {};
  const levels = [];
  if (isNumber(entry.price) && entry.price > 0) levels.push({ kind: "entry", price: entry.price, title: "Entree" });
  const targets = Array.isArray(entry.take_profits) ? entry.take_profits.filter((level) => isNumber(level) && level > 0) : [];
  targets.forEach((level, index) => levels.push({ kind: "target", price: level, title: targets.length > 1 ? "TP" + (index + 1) : "TP" }));
  return levels;
}

// Which bars to read so that the trade fills the chart: the finest timeframe that shows entry to
// exit (or to `now` while open) in at most ZOOM_BARS bars with a margin on each side, and the
// visible range. `before` is 0 (now) when the margin after the exit reaches now.
// { timeframe, seconds, before, count, from, to }, or null without an entry time.
export function zoomWindow(story, now) {
  const entryTime = epochOf(isObject(story.entry) ? story.entry.time : undefined);
  if (!Number.isFinite(entryTime)) return null;
  const exitTime = isObject(story.exit) ? epochOf(story.exit.time) : NaN;
  const end = Number.isFinite(exitTime) ? Math.max(exitTime, entryTime) : Math.max(now, entryTime);
  const span = end - entryTime;
  let index = STORY_TIMEFRAMES.findIndex(([, seconds]) => span / seconds + 2 * MARGIN_BARS <= ZOOM_BARS);
  if (index < 0) index = STORY_TIMEFRAMES.length - 1;
  return windowOn(index, entryTime, end, now);
}

// The same window on the next coarser timeframe (a terminal keeps fewer fine bars than coarse
// ones); null past D1.
export function coarserWindow(window, now) {
  const index = STORY_TIMEFRAMES.findIndex(([name]) => name === window.timeframe);
  if (index < 0 || index + 1 >= STORY_TIMEFRAMES.length) return null;
  return windowOn(index + 1, window.entryTime, window.end, now);
}

function windowOn(index, entryTime, end, now) {
  const [timeframe, seconds] = STORY_TIMEFRAMES[index];
  const from = entryTime - MARGIN_BARS * seconds;
  const to = end + MARGIN_BARS * seconds;
  const before = to >= now ? 0 : to;
  const count = Math.min(1000, Math.ceil((Math.min(to, now) - from) / seconds) + 1);
  return { timeframe, seconds, before, count, from, to, entryTime, end };
}

// The facts above the timeline: [{ label, text, tone }].
function factRows(story, utc) {
  const entry = isObject(story.entry) ? story.entry : {};
  const targets = Array.isArray(entry.take_profits) ? entry.take_profits.filter(isNumber) : [];
  const rows = [
    ["Origine", originText(story)],
    ["Entree", storyTime(entry.time, utc) + " \u00b7 " + volume(entry.volume) + " lot a " + price(entry.price)],
    ["Stop initial", price(entry.stop_loss)],
    ["Objectifs", targets.length ? targets.map(price).join(" / ") : "aucun"],
  ];
  if (isNumber(entry.confidence)) rows.push(["Confiance", Math.round(entry.confidence * 100) + " %"]);
  const exit = isObject(story.exit) ? story.exit : null;
  if (exit) {
    const tone = isNumber(exit.profit) ? (exit.profit > 0 ? "good" : exit.profit < 0 ? "bad" : "") : "";
    rows.push(["Sortie", storyTime(exit.time, utc) + " a " + price(exit.price) + " \u00b7 " + (text(exit.reason_text) || text(exit.reason) || "--")]);
    rows.push(["Resultat", signedMoney(exit.profit) + " \u00b7 " + rText(exit.r) + " \u00b7 duree " + durationText(exit.duration_seconds), tone]);
    rows.push(["Excursions", "MFE " + rText(exit.mfe_r) + " \u00b7 MAE " + rText(exit.mae_r)]);
    const early = isObject(exit.early_exit) ? exit.early_exit : null;
    if (early) {
      rows.push(["Sortie anticipee", text(early.action) + " " + text(early.reason) + " a " + storyTime(early.time, utc)
        + " \u00b7 aurait fait " + signedMoney(early.simulated_profit) + " (ecart " + signedMoney(early.difference) + ")"]);
    }
  } else {
    rows.push(["Sortie", "position ouverte"]);
  }
  return rows.map(([label, shown, tone = ""]) => ({ label, text: shown, tone }));
}

// { refused: message } or { story: { title, facts, rows, report, reasons, token, raw } }; throws for
// a reply it cannot read. `utc` shows the times in UTC (a backtest's).
export function storyView(reply, utc = false) {
  if (!isObject(reply)) throw new Error(UNREADABLE_STORY);
  if (reply.ok === false) return { refused: text(reply.message) || "Histoire du trade indisponible" };
  const story = reply.story;
  if (reply.ok !== true || !isObject(story) || !Array.isArray(story.events)) throw new Error(UNREADABLE_STORY);
  const entry = isObject(story.entry) ? story.entry : {};
  const status = story.status === "OPEN" ? "ouverte" : "cloturee";
  return {
    story: {
      title: "Histoire du trade " + story.position_id + " \u00b7 " + text(story.side) + " " + text(story.symbol) + " \u00b7 " + status,
      facts: factRows(story, utc),
      rows: timelineRows(story, utc),
      report: text(entry.analysis_report),
      reasons: Array.isArray(entry.reasons) ? entry.reasons.filter((reason) => typeof reason === "string" && reason) : [],
      token: text(entry.signal_token),
      raw: story,
    },
  };
}
