// Automatic orders whose reply was lost. The position such an order opened may be closed by its
// stop before any listing shows it, and then only the deal history knows it: its scenario is
// registered from there like any confirmed order's, so the trade keeps its record, its close-out
// and its settlement.
#include <algorithm>
#include <chrono>
#include <tuple>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "gateway/mt5_gateway/scenario_lifecycle.hpp"
#include "management/scenario_store.hpp"

namespace kelvoran_trading::gateway {
namespace {

// The terminal's clock and ours may differ a little; the window takes that in.
constexpr std::chrono::seconds HISTORY_MARGIN{60};
constexpr double VOLUME_TOLERANCE = 1e-9;

// The first automatic opening on the order's symbol of a position that was not there before the
// send and that no scenario names yet.
const terminal::Deal* opening_of(const std::vector<terminal::Deal>& deals, const UnlistedAutoOrder& order,
                                 const management::TradeScenarioStore& store) {
  const terminal::Deal* first = nullptr;
  for (const terminal::Deal& deal : deals) {
    if (deal.entry != terminal::DEAL_ENTRY_IN || deal.magic != MT5Gateway::AUTO_MAGIC ||
        deal.symbol != order.symbol || !deal.position_id || *deal.position_id == 0 ||
        order.auto_tickets_before.contains(*deal.position_id))
      continue;
    if (first != nullptr && std::tuple(deal.time_msc.value_or(0), deal.ticket) >=
                                std::tuple(first->time_msc.value_or(0), first->ticket))
      continue;
    if (store.get(management::PositionId(static_cast<std::int64_t>(*deal.position_id)))) continue;
    first = &deal;
  }
  return first;
}

bool closed_by(const std::vector<terminal::Deal>& deals, const terminal::Deal& opening) {
  double out = 0.0;
  for (const terminal::Deal& deal : deals)
    if (deal.position_id == opening.position_id && MT5Gateway::_is_exit_deal(deal))
      out += deal.volume.value_or(0.0);
  return out > 0.0 && out + VOLUME_TOLERANCE >= opening.volume.value_or(0.0);
}

}  // namespace

void ScenarioLifecycle::resolve_lost_replies(const std::vector<terminal::Position>& open_positions) {
  auto& unlisted = gateway_._unlisted_auto_orders;
  unlisted.settle(open_positions, "", gateway_._clock->monotonic());
  if (!unlisted.awaits_unnamed()) return;
  const auto& store = repository();
  unlisted.resolve_unnamed(
      [&](const UnlistedAutoOrder& order) -> std::optional<UnlistedAutoOrders::FoundPosition> {
        const auto deals = gateway_._terminal->history_deals_get(order.sent_at - HISTORY_MARGIN,
                                                                 gateway_._clock->utc_now() + HISTORY_MARGIN);
        if (!deals) return std::nullopt;
        const terminal::Deal* opening = opening_of(*deals, order, store);
        if (opening == nullptr) return std::nullopt;
        const std::uint64_t ticket = *opening->position_id;
        // A store that refuses the scenario leaves the order unnamed: the next pass tries again.
        if (!gateway_
                 ._register_scenario_of_new_position(ticket, order.symbol, order.side, order.entry,
                                                     order.stop_loss, order.take_profit, order.volume)
                 .empty())
          return std::nullopt;
        messages_.push_back(log_line(
            LogKind::order, "AUTO " + order.side + " " + order.symbol + ": reponse MT5 perdue, position " +
                                std::to_string(ticket) + " retrouvee dans l'historique"));
        return UnlistedAutoOrders::FoundPosition{.ticket = ticket, .closed = closed_by(*deals, *opening)};
      });
}

}  // namespace kelvoran_trading::gateway
