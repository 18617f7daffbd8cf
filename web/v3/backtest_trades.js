// The backtest tab's trades: the list under the charts, sorted by a click on a column header (again
// to reverse), each row opening its story (trade_story.js, through dom.js's row), and the markers
// of one symbol's trades on the candle chart, regrouped as the chart is zoomed so that they never
// pile up. The order and the groups come from backtest_trades_model.js.

import { tradeRowElement } from "./dom.js";
import {
  DEFAULT_SORT, ariaSort, barsPerMarkerGroup, nextSort, sortTradeRows, tradeMarkers, tradeTableRows,
} from "./backtest_trades_model.js";

const RESULT_COLUMN = 7;
const REASON_COLUMN = 8;

const head = document.getElementById("backtest-trades-head");
const body = document.getElementById("backtest-trades-body");
const candlesHost = document.getElementById("backtest-candles");

let rows = [];
let sort = DEFAULT_SORT;

function renderList() {
  body.replaceChildren(...sortTradeRows(rows, sort).map((row) =>
    tradeRowElement({ ...row, result: row.profit }, { resultColumn: RESULT_COLUMN, reasonColumn: REASON_COLUMN })));
  for (const header of head.querySelectorAll("th[data-sort]")) header.setAttribute("aria-sort", ariaSort(sort, header.dataset.sort));
  body.dataset.sort = sort.key + (sort.descending ? ":desc" : ":asc");
}

// A new result keeps the order the user chose.
export function showTradeList(trades) {
  rows = tradeTableRows(trades);
  renderList();
}

export function initTradeList() {
  head.addEventListener("click", (event) => {
    const header = event.target instanceof Element ? event.target.closest("th[data-sort]") : null;
    if (!header) return;
    sort = nextSort(sort, header.dataset.sort);
    renderList();
  });
  renderList();
}

// ---- the markers ---------------------------------------------------------------------------------

// The markers of the candle chart's trades, for `chart` (lightweight-charts) and its `markers`
// primitive (createSeriesMarkers), or null without one.
export class TradeMarkers {
  constructor(chart, markers) {
    this.chart = chart;
    this.markers = markers;
    this.shown = { trades: [], symbol: "", rows: [] };
    this.span = 0;
    chart.timeScale().subscribeVisibleLogicalRangeChange((range) => this.regroup(range));
  }

  // The trades of `symbol` on its candle `rows`, grouped for the width the chart shows now.
  show(trades, symbol, rows) {
    this.shown = { trades, symbol, rows };
    this.span = 0;
    this.regroup(this.chart.timeScale().getVisibleLogicalRange());
  }

  regroup(range) {
    const { trades, symbol, rows } = this.shown;
    const visible = range ? Math.min(rows.length, range.to - range.from) : rows.length;
    const span = barsPerMarkerGroup(visible, candlesHost.clientWidth);
    if (span === this.span) return;
    this.span = span;
    const grouped = tradeMarkers(trades, symbol, rows, span);
    if (this.markers) this.markers.setMarkers(grouped.map(({ count, ...marker }) => marker));
    candlesHost.dataset.markers = this.markers ? String(grouped.length) : "0";
    candlesHost.dataset.markedEvents = String(grouped.reduce((sum, marker) => sum + marker.count, 0));
    candlesHost.dataset.barsPerMarker = String(span);
  }
}
