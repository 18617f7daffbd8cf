// Where each position came from, journalled once its order is accepted and its ticket known, so
// that its story can say why it was opened: the page's ticket, an executed signal, or the automatic
// cycle with the symbol's place in the watch list; for a systematic entry the plan's confidence and
// reasons, its token, and the analysis report as the user would have read it then. Caller holds
// the API lock.
#include <algorithm>
#include <exception>
#include <string>

#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "market/plan_report.hpp"

namespace kelvoran_trading::app {

void TradingApi::_journal_entry_locked(gateway::MT5Gateway& terminal_gateway,
                                       const gateway::OrderResult& order, const std::string& symbol,
                                       const std::string& side, const EntryContext& context) {
  if (!order.accepted || !order.ticket || *order.ticket == 0) return;
  management::journal::PositionEntry row;
  row.position_id = static_cast<std::int64_t>(*order.ticket);
  row.origin = std::string(context.origin);
  row.order_ticket = row.position_id;
  row.symbol = symbol;
  row.side = side;
  row.volume = order.volume.value_or(0.0);
  row.price = order.price.value_or(0.0);
  row.stop_loss = order.stop_loss.value_or(0.0);
  row.take_profit = order.take_profit.value_or(0.0);
  if (!context.rotation_symbol.empty()) {
    const auto& candidates = memory_.watch_list.candidates();
    const auto place = std::find(candidates.begin(), candidates.end(), context.rotation_symbol);
    if (place != candidates.end()) {
      row.rotation_index = static_cast<std::int64_t>(place - candidates.begin()) + 1;
      row.rotation_count = static_cast<std::int64_t>(candidates.size());
    }
  }
  if (context.plan) {
    row.confidence = static_cast<double>(context.plan->confidence);
    row.reasons = context.plan->reasons;
    if (context.market) {
      try {
        row.signal_token = _signal_token(symbol, *context.plan, *context.market);
        row.analysis_report =
            market::report_from_plan(symbol, *context.plan, *context.market).report.format();
      } catch (const std::exception&) {
        // The entry is told without its report rather than not at all.
      }
    }
  }
  terminal_gateway.journal_event(row);
}

}  // namespace kelvoran_trading::app
