// KELVORAN page: wires the panels together and starts the page.
//
//   api.js         call wrapper (token, errors shown in the banner, interface errors reported)
//   connection.js  bootstrap, connection form, disconnect (forgetting asks first)
//   live.js        live_metrics and snapshot polling: account panel, positions, log, status
//   chart.js       candles chart, symbol picker, timeframe selector; chart_drag.js drags its stops and targets
//   analysis.js    analysis of the chart's symbol: direction, data status, report text
//   scan.js        scan table: markets matching a query, a row shows its symbol on the chart
//   execution.js   the analysed signal's execution; authorization_dialog.js on a real account
//   order_ticket.js  manual order with its hard stop, its volume grid and its risk shown first
//   position_actions.js  the positions table's commands: stop and target edited in place, close
//   history.js     the closed trades of today, 7 or 30 days with their results and exit reasons
//   close_notice.js  how a position the table lost was closed: a journal line, a notification if asked
//   trade_story.js the "Histoire du trade" dialog a position, history or backtest row opens
//   protection.js  the positions' protection labels beside their stops, a moved stop highlighted
//   early_exit.js  the early-exit simulation's report against the actual results
//   backtest.js    the chart's second tab: a backtest run in the background, its progress and result
//   risk.js        risk settings panel, its fields from the program's rules
//   simulator.js   the built-in simulator's panel, shown only while connected to it
//   status.js      header: automatic-trading status (running, paused or stopped) and account mode
//   auto_switch.js header: the AUTO switch; authorization_dialog.js on a real account
//   log.js         the journal: every line with its time, a filter by kind, the CSV export
//
// Their logic lives in modules without DOM access, unit-tested with node --test (web/v3/tests):
//   format.js, polling.js, chart_data.js, live_texts.js, risk_model.js (with the labels of
//   risk_fields.js), analysis_model.js, connection_payload.js, error_reports.js, simulator_model.js,
//   execution_model.js, authorization_model.js, order_ticket_model.js, position_actions_model.js,
//   history_model.js, chart_overlays.js, chart_drag_model.js, auto_switch_model.js,
//   protection_model.js (also read by log.js), early_exit_model.js, backtest_model.js,
//   trade_story_model.js, journal_model.js, labels.js (the French words of the program's state and
//   decision codes).
//
// Connected and disconnected are the page's two states; connection.js decides between them and
// this file switches the other panels over.

import * as api from "./api.js";
import { initConnection, bootstrap, connectionLost } from "./connection.js";
import {
  startPolling, stopPolling, refreshSnapshotNow, clearAccountView, onPositionsShown, refreshPositionsNow,
} from "./live.js";
import {
  onSelectionChange, onSymbolChange, selectSymbol, selection, setSymbols, resetSelection, clearChart,
  showPositionLevels, showDayTrades, onLevelsChanged,
} from "./chart.js";
import { initOrderTicket, setTicketOnline, setTicketSymbols, showTicketSymbol } from "./order_ticket.js";
import { initPositionActions, clearPositionsMessage } from "./position_actions.js";
import { initHistory, setHistoryOnline, refreshHistory, positionsChanged } from "./history.js";
import { announceClosedPosition } from "./close_notice.js";
import { initAnalysisPanel, analyzeSymbol, setAnalysisOnline } from "./analysis.js";
import { initScanPanel, setScanOnline } from "./scan.js";
import { initRiskPanel, showRulesUnavailable, loadRiskSettings, setRiskOnline } from "./risk.js";
import { showChangedAutoStatus, showDisconnectedStatus } from "./status.js";
import { autoSwitchedOn, initAutoSwitch, setAutoSwitchOnline, switchAutoOff } from "./auto_switch.js";
import { showSimulatorPanel, hideSimulatorPanel } from "./simulator.js";
import { initEarlyExitPanel, setEarlyExitOnline } from "./early_exit.js";
import { initBacktestPanel, resumeBacktest, backtestAccountChanged } from "./backtest.js";
import { initTradeStory } from "./trade_story.js";
import { setText } from "./dom.js";

// Kept for scripts that reach the bridge from the console or from later panels.
window.kelvoran = { call: api.call, showError: api.showError, clearError: api.clearError, hasToken: api.hasToken };

function onConnected(reply) {
  setSymbols(reply.symbols);
  if (reply.auto_status) showChangedAutoStatus(reply.auto_status);
  setAutoSwitchOnline(true);
  setRiskOnline(true);
  loadRiskSettings();
  setAnalysisOnline(true);
  setScanOnline(true, reply.symbols);
  setTicketOnline(true);
  setTicketSymbols(reply.symbols);
  setHistoryOnline(true);
  setEarlyExitOnline(true);
  backtestAccountChanged();
  clearChart("Chargement du graphique...");
  startPolling(reply.account, connectionLost);
  showSimulatorPanel().catch(api.pageFailure);
}

function onDisconnected() {
  stopPolling();
  hideSimulatorPanel();
  setAutoSwitchOnline(false);
  setRiskOnline(false);
  setAnalysisOnline(false);
  setScanOnline(false);
  setTicketOnline(false);
  setHistoryOnline(false);
  setEarlyExitOnline(false);
  backtestAccountChanged();
  clearPositionsMessage();
  resetSelection();
  clearAccountView();
  clearChart("Connectez un compte pour afficher le graphique.");
  showDisconnectedStatus("AUTO TRADE desactive");
}

// A scan row shows its symbol on the chart, whose change of symbol analyses it; a row of the
// symbol already shown is analysed again.
function showScannedSymbol(symbol) {
  if (!selectSymbol(symbol)) analyzeSymbol(symbol);
}

// After an accepted order, modification or close: the positions, the log and the day's history.
function tradingChanged() {
  refreshPositionsNow();
  refreshHistory();
}

// The chart's symbol is analysed, and traded by the order ticket.
function showChartSymbol(symbol) {
  analyzeSymbol(symbol);
  showTicketSymbol(symbol);
}

function showPositions(positions) {
  showPositionLevels(positions);
  positionsChanged(positions);
}

// The header says whether the program answers, from every call's fate: a program that stopped or
// crashed is "injoignable" until a call gets through again, and the figures it showed are greyed,
// since nothing refreshes them meanwhile.
function showReachability(reachable) {
  const bridgeState = document.getElementById("bridge-state");
  bridgeState.textContent = reachable ? "Application connectee" : "Application injoignable";
  bridgeState.classList.toggle("ok", reachable);
  bridgeState.classList.toggle("failed", !reachable);
  bridgeState.title = reachable ? "Le programme repond" : "Le programme ne repond plus: les chiffres affiches ne sont plus a jour";
  document.body.classList.toggle("unreachable", !reachable);
}

async function showIntegrations() {
  const cloudState = document.getElementById("cloud-state");
  try {
    const integrations = await api.call("integrations");
    cloudState.textContent = integrations.cloud ? "Cloud: configure" : "Cloud: non configure";
  } catch (failure) {
    cloudState.textContent = "Cloud: --";
  }
}

// The program's own version, never a copy in the page.
async function showVersion() {
  const version = document.getElementById("version");
  try {
    const reply = await api.call("version");
    setText(version, typeof reply.version === "string" && reply.version ? "v" + reply.version : "v--");
  } catch (failure) {
    setText(version, "v--");
  }
}

// The risk fields must exist before an account opens: bootstrap and connect carry their values.
async function loadRiskRules() {
  try {
    initRiskPanel(await api.call("risk_setting_rules"));
  } catch (failure) {
    showRulesUnavailable(failure.message);
  }
}

async function start() {
  initConnection({ connected: onConnected, disconnected: onDisconnected });
  onSelectionChange(refreshSnapshotNow);
  onSymbolChange(showChartSymbol);
  onPositionsShown(showPositions);
  initAnalysisPanel(() => selection().symbol, tradingChanged);
  initScanPanel(showScannedSymbol);
  initOrderTicket({ symbolPicked: selectSymbol, sent: tradingChanged });
  initPositionActions({ changed: tradingChanged, autoOn: autoSwitchedOn, switchAutoOff });
  onLevelsChanged(tradingChanged);
  initHistory(showDayTrades, announceClosedPosition);
  initEarlyExitPanel();
  initBacktestPanel();
  initTradeStory();
  initAutoSwitch();
  api.onReachability(showReachability);
  if (!api.hasToken()) {
    const bridgeState = document.getElementById("bridge-state");
    bridgeState.textContent = "Jeton absent";
    bridgeState.classList.add("failed");
    api.showError("Jeton d'acces absent de l'adresse: ouvrez l'adresse complete affichee au lancement (avec #token=...).");
    return;
  }
  await Promise.all([showVersion(), showIntegrations(), loadRiskRules()]);
  resumeBacktest();
  await bootstrap();
}

start();
