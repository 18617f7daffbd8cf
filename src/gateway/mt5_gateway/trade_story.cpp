// The story of one position: its scenario and journal rows from the store, its deals from the
// terminal's history named by the one mapping of exit reasons, assembled by the pure
// `assemble_trade_story`. Reads only that position's rows and deals.
#include <algorithm>
#include <chrono>
#include <optional>

#include "gateway/mt5_gateway/exit_reason.hpp"
#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "management/scenario_store.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::gateway {
namespace {

platform::UtcTime deal_instant(const terminal::Deal& deal) {
  return platform::UtcTime{std::chrono::duration_cast<platform::UtcTime::duration>(
      std::chrono::milliseconds{deal_time_msc(deal)})};
}

bool trade_deal(const terminal::Deal& deal) {
  return (deal.type == terminal::DEAL_TYPE_BUY || deal.type == terminal::DEAL_TYPE_SELL) &&
         (deal.entry == terminal::DEAL_ENTRY_IN || MT5Gateway::_is_exit_deal(deal));
}

// The position's deals, oldest first; each exit named as the history of the day names it.
std::vector<management::StoryDeal> story_deals(const std::vector<terminal::Deal>& deals) {
  std::vector<const terminal::Deal*> trades;
  double net = 0.0;
  for (const terminal::Deal& deal : deals)
    if (trade_deal(deal)) {
      trades.push_back(&deal);
      net += MT5Gateway::_deal_net(deal);
    }
  std::stable_sort(trades.begin(), trades.end(),
                   [](const auto* a, const auto* b) { return deal_instant(*a) < deal_instant(*b); });
  std::vector<management::StoryDeal> out;
  for (const terminal::Deal* deal : trades) {
    const bool entry = deal->entry == terminal::DEAL_ENTRY_IN;
    const bool buy_deal = deal->type == terminal::DEAL_TYPE_BUY;
    management::StoryDeal told;
    told.time = deal_instant(*deal);
    told.entry = entry;
    told.symbol = deal->symbol.value_or("");
    // An exit trades against the position: a SELL deal closes a BUY position.
    told.side = (buy_deal == entry) ? "BUY" : "SELL";
    told.price = deal->price.value_or(0.0);
    told.volume = deal->volume.value_or(0.0);
    told.net = MT5Gateway::_deal_net(*deal);
    const std::int64_t magic = deal->magic.value_or(0);
    told.maker = magic == MT5Gateway::AUTO_MAGIC     ? management::DealMaker::automatic
                 : magic == MT5Gateway::MANUAL_MAGIC ? management::DealMaker::manual
                                                     : management::DealMaker::other;
    // The position's whole result decides a reason the deal does not carry, as for the day's trades.
    if (!entry) told.exit_reason = exit_reason_of(*deal, net);
    out.push_back(std::move(told));
  }
  return out;
}

}  // namespace

std::optional<management::TradeStory> MT5Gateway::trade_story(std::uint64_t ticket) {
  if (ticket == 0) return std::nullopt;
  auto& store = _scenario_repository();
  const management::PositionId id{static_cast<std::int64_t>(ticket)};
  const auto scenario = store.get(id);
  const auto rows = store.journal_rows_of(id);

  const auto deals = _terminal->history_deals_get_for_position(ticket);
  const auto listed = _terminal->positions_get(terminal::PositionFilter::of_ticket(ticket));
  const bool listed_open =
      listed && std::any_of(listed->begin(), listed->end(),
                            [&](const terminal::Position& p) { return p.ticket == ticket; });
  // Only the deals tell how a position that is not listed ended: without them it cannot be told
  // closed, let alone closed without an exit.
  if (!deals && !listed_open) throw platform::ValidationError("Historique MT5 indisponible");
  management::StoryInputs inputs;
  inputs.position_id = static_cast<std::int64_t>(ticket);
  inputs.scenario = scenario ? &*scenario : nullptr;
  inputs.facts = management::story_facts(rows);
  if (deals) inputs.deals = story_deals(*deals);
  // Without a listing the position is told closed only when its history shows an exit.
  inputs.open = listed ? listed_open
                       : std::none_of(inputs.deals.begin(), inputs.deals.end(),
                                      [](const management::StoryDeal& deal) { return !deal.entry; });
  return management::assemble_trade_story(inputs);
}

}  // namespace kelvoran_trading::gateway
