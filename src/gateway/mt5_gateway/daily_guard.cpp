/*
 * Decides whether new entries may be taken, from the day's closed deals, the account figures and
 * the limits the caller passes. risk_guard checks its settings, has _fetch_daily_deals bring the
 * deal history, and tests one limit after another, the first one reached giving the refusal. The
 * history is condensed into a digest of the day's result, entries and exits per automatic
 * position, which _daily_auto_statistics turns into wins and losses once the open positions are
 * known. The digest and the deals behind it are kept in _daily_deals_cache, which a confirmed
 * close clears.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/format.hpp"

namespace kelvoran_trading::gateway {
namespace {

// Both bounds are themselves accepted: 0.1 and 20.0 pass, 0.09 does not.
constexpr double kMinimumDailyLossPercent = 0.1;
constexpr double kMaximumDailyLossPercent = 20.0;
// In percent. The refusal text in risk_guard spells out 200% by itself, so a change here has to be
// made there too.
constexpr double kMinimumMarginLevel = 200.0;

std::int64_t epoch_seconds(platform::UtcTime time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

// A deal without time counts as today.
bool dated_today(const terminal::Deal& deal, std::int64_t day_start) {
  // This one test splits the two history reads: the earlier days drop what it accepts and today
  // drops what it rejects, so a deal without time is kept from today's read alone.
  return !deal.time || *deal.time >= day_start;
}

// A limit of 0 is switched off, so the status text shows a dash for it instead of a count.
std::string count_or_dash(std::int64_t count) { return count > 0 ? std::to_string(count) : "-"; }

bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high;
}

// Equal on every field the digest reads, in the same order.
bool same_daily_figures(const std::vector<terminal::Deal>& before, const std::vector<terminal::Deal>& after) {
  // The four-iterator form also compares lengths, so one more deal makes the lists differ. A field
  // the digest starts to read must be added here, or a change in it would leave the old digest in
  // use.
  return std::equal(before.begin(), before.end(), after.begin(), after.end(),
                    [](const terminal::Deal& left, const terminal::Deal& right) {
                      return left.ticket == right.ticket && left.order == right.order &&
                             left.position_id == right.position_id && left.entry == right.entry &&
                             left.magic == right.magic && left.profit == right.profit &&
                             left.commission == right.commission && left.swap == right.swap &&
                             left.fee == right.fee && left.time == right.time;
                    });
}

}  // namespace

double MT5Gateway::_deal_net(const terminal::Deal& deal) {
  // Costs are added with their own sign: a profit of 50 with a commission of -3 and a swap of -1
  // nets 46. An absent figure counts as 0.
  return deal.profit.value_or(0.0) + deal.commission.value_or(0.0) + deal.swap.value_or(0.0) +
         deal.fee.value_or(0.0);
}

bool MT5Gateway::_is_exit_deal(const terminal::Deal& deal) {
  return deal.entry == terminal::DEAL_ENTRY_OUT || deal.entry == terminal::DEAL_ENTRY_OUT_BY;
}

// The key that gathers the deals of one position. The order, then the deal's own ticket, serve
// only when the position id is absent or 0.
std::uint64_t MT5Gateway::_deal_identifier(const terminal::Deal& deal) {
  if (deal.position_id.value_or(0) != 0) return *deal.position_id;
  if (deal.order.value_or(0) != 0) return *deal.order;
  return deal.ticket;
}

// Gives an open position the key its deals carry as position id, with the ticket standing in when
// the identifier is absent or 0.
std::uint64_t MT5Gateway::_history_identifier(const terminal::Position& position) {
  const std::uint64_t identifier = position.identifier.value_or(0);
  return identifier != 0 ? identifier : position.ticket;
}

// Returns null when a history read gets no answer, and leaves the cache as it was, since it is
// written only at the end. Work is saved at three levels: the whole digest while it is fresh, the
// earlier days until midnight, and the digest again when today's deals come back unchanged.
std::shared_ptr<const DailyDealDigest> MT5Gateway::_fetch_daily_deals(platform::UtcTime day_start,
                                                                      platform::UtcTime now,
                                                                      std::optional<double> balance) {
  // The day start in the key keeps a history from ever being served across midnight. A balance
  // that moved means a close the kept history lacks: its loss would be neither closed nor floating
  // to the guard, so the history is read again.
  const bool same_day = _daily_deals_cache && _daily_deals_cache->day_start == day_start;
  // The balances are compared exactly, and two absent ones are equal. Age is measured on the
  // monotonic clock, so a change of the system time neither prolongs nor ends the cache.
  if (same_day && _daily_deals_cache->balance == balance &&
      _clock->monotonic() - _daily_deals_cache->fetched_at < DAILY_DEALS_CACHE_SECONDS) {
    return _daily_deals_cache->digest;
  }
  const std::int64_t start = epoch_seconds(day_start);
  // The earlier days are past: once read today, they are what they were.
  std::shared_ptr<const std::vector<terminal::Deal>> earlier;
  if (same_day) {
    earlier = _daily_deals_cache->earlier;
  } else {
    auto read = _terminal->history_deals_get(day_start - std::chrono::days{DAILY_HISTORY_DAYS}, day_start);
    if (!read) return nullptr;
    // Both reads touch day_start, so a deal of that very second could come back from each.
    // Dropping it here and keeping it in today's list prevents it from being counted twice.
    std::erase_if(*read, [&](const terminal::Deal& deal) { return dated_today(deal, start); });
    earlier = std::make_shared<const std::vector<terminal::Deal>>(std::move(*read));
  }
  auto today = _terminal->history_deals_get(day_start, now);
  if (!today) return nullptr;
  std::erase_if(*today, [&](const terminal::Deal& deal) { return !dated_today(deal, start); });
  // A history read again is mostly the same history: its digest is kept while it is.
  std::shared_ptr<const DailyDealDigest> digest;
  // The earlier lists are compared as pointers, which is enough because the same day reuses the
  // same shared list.
  if (same_day && _daily_deals_cache->earlier == earlier &&
      same_daily_figures(*_daily_deals_cache->today, *today)) {
    digest = _daily_deals_cache->digest;
  } else {
    std::vector<terminal::Deal> deals;
    deals.reserve(earlier->size() + today->size());
    deals.insert(deals.end(), earlier->begin(), earlier->end());
    deals.insert(deals.end(), today->begin(), today->end());
    digest = std::make_shared<const DailyDealDigest>(_digest_daily_deals(deals, day_start));
  }
  // Today's list is moved only now, after the comparison and the digest have read it.
  auto kept_today = std::make_shared<const std::vector<terminal::Deal>>(std::move(*today));
  // The time is taken after the reads and renewed even when the digest was kept, so each
  // successful read starts a new period of freshness.
  _daily_deals_cache = DailyDealsCache{_clock->monotonic(), std::move(earlier), std::move(kept_today), digest,
                                       day_start, balance};
  return digest;
}

// Two passes: the first collects the positions opened by an automatic entry, so that the second
// recognises an exit whatever the order of the deals. A position whose entry lies before the
// history read is therefore not counted as automatic.
DailyDealDigest MT5Gateway::_digest_daily_deals(const std::vector<terminal::Deal>& deals,
                                                platform::UtcTime day_start) {
  const std::int64_t start = epoch_seconds(day_start);
  DailyDealDigest digest;
  std::unordered_set<std::uint64_t> automatic;
  for (const auto& deal : deals) {
    if (deal.entry == terminal::DEAL_ENTRY_OUT && dated_today(deal, start))
      digest.closed_today += _deal_net(deal);
    if (deal.magic == AUTO_MAGIC && deal.entry == terminal::DEAL_ENTRY_IN) {
      automatic.insert(_deal_identifier(deal));
    }
  }

  std::unordered_set<std::uint64_t> entered_today;
  std::unordered_map<std::uint64_t, std::size_t> exit_index;
  for (const auto& deal : deals) {
    const std::uint64_t identifier = _deal_identifier(deal);
    // An exit is tied to its position's entry and its own magic is not looked at, so an automatic
    // position closed under another magic still counts.
    if (!automatic.contains(identifier)) continue;
    if (deal.entry == terminal::DEAL_ENTRY_IN) {
      // A set, so a position filled by several entry deals counts as one entry.
      if (dated_today(deal, start)) entered_today.insert(identifier);
      continue;
    }
    if (!_is_exit_deal(deal)) continue;
    // Maps a position to its index in digest.exits. An index stays valid when push_back moves the
    // vector's storage, which a pointer would not.
    const auto [found, added] = exit_index.try_emplace(identifier, digest.exits.size());
    if (added) digest.exits.push_back({identifier, 0.0, start, false});
    DailyDealDigest::AutoExit& exit = digest.exits[found->second];
    // Partial closes add up to one result, those of earlier days included: -10 yesterday and +30
    // today make a single win of 20.
    exit.result += _deal_net(deal);
    exit.latest = std::max(exit.latest, deal.time.value_or(start));
    if (dated_today(deal, start)) exit.today = true;
  }
  // Only a position with an exit today can be an outcome today: the month's others are dropped, so
  // the guard's every look costs today's exits. Sorted once here, as the outcomes are counted.
  std::erase_if(digest.exits, [](const DailyDealDigest::AutoExit& exit) { return !exit.today; });
  // The order matters: risk_guard reads the last outcomes as the current run. Being stable, the
  // sort leaves positions with equal times in the order their first exits were met.
  std::stable_sort(digest.exits.begin(), digest.exits.end(),
                   [](const auto& left, const auto& right) { return left.latest < right.latest; });
  digest.entries = static_cast<std::int64_t>(entered_today.size());
  return digest;
}

DailyAutoStatistics MT5Gateway::_daily_auto_statistics(const std::vector<terminal::Deal>& deals,
                                                       platform::UtcTime day_start) {
  return _daily_auto_statistics(_digest_daily_deals(deals, day_start));
}

DailyAutoStatistics MT5Gateway::_daily_auto_statistics(const DailyDealDigest& digest) {
  DailyAutoStatistics statistics;
  statistics.entries = digest.entries;

  // Without an exit today there is nothing to judge, so the terminal is not asked for its
  // positions.
  if (digest.exits.empty()) return statistics;
  // A position still open has only been partly closed: its exits are not an outcome yet. A few
  // positions at most are open: a list serves better than a hash set.
  std::vector<std::uint64_t> open;
  try {
    if (const auto positions = _terminal->positions_get()) {
      for (const auto& position : *positions) {
        if (position.magic != AUTO_MAGIC) continue;
        const std::uint64_t identifier = position.identifier.value_or(0);
        open.push_back(identifier != 0 ? identifier : position.ticket);
      }
    }
  } catch (const std::exception&) {
    return statistics;  // positions unread: every exit may be partial
  }

  for (const auto& exit : digest.exits) {
    // A position that took a partial loss of 5 and is still open adds neither an outcome nor a
    // loss; it is judged once it is no longer listed.
    if (std::find(open.begin(), open.end(), exit.identifier) != open.end()) continue;
    statistics.outcomes.push_back(exit.result);
    // A result of exactly 0 is neither a win nor a loss, yet it stands among the outcomes and so
    // breaks a run of losses.
    if (exit.result > 0) ++statistics.wins;
    if (exit.result < 0) ++statistics.losses;
  }
  return statistics;
}

Outcome MT5Gateway::risk_guard(double daily_loss_percent, std::int64_t max_consecutive_losses,
                               std::int64_t max_daily_auto_trades, std::int64_t daily_win_target,
                               std::int64_t max_daily_auto_losses) {
  // NaN would pass both comparisons, since each is false for it, so finiteness is tested first.
  if (!std::isfinite(daily_loss_percent) || daily_loss_percent < kMinimumDailyLossPercent ||
      daily_loss_percent > kMaximumDailyLossPercent) {
    return {false, "Limite de perte journaliere invalide", RefusalReason::daily_loss};
  }
  const std::int64_t cap = config::MAX_CONFIGURABLE_COUNT;
  // The run of losses needs at least 1 and cannot be switched off; the other three accept 0, which
  // disables their check below.
  if (!within(max_consecutive_losses, 1, cap) || !within(max_daily_auto_trades, 0, cap) ||
      !within(daily_win_target, 0, cap) || !within(max_daily_auto_losses, 0, cap)) {
    return {false, "Parametres de money management invalides", RefusalReason::money_management_invalid};
  }
  const auto account = _terminal->account_info();
  if (!account) return {false, "Compte indisponible", RefusalReason::account_unavailable};
  const platform::UtcTime day_start = _clock->local_midnight();
  const auto digest = _fetch_daily_deals(day_start, _clock->utc_now(), account->balance);
  if (!digest) {
    return {false, "Historique MT5 indisponible: nouvelles entrees en pause, protection active",
            RefusalReason::history_unavailable};
  }

  // Every closed deal of the day counts for the loss limit, manual trades included.
  const double closed_today = digest->closed_today;
  const double balance = account->balance.value_or(0.0);
  // The day's closed result is taken back out of the balance. With a balance of 980 and 20 lost,
  // the day began at 1000; a limit of 3% then refuses at -30, reached here once the floating loss
  // is 10. The floor of 0.01 keeps the base positive.
  const double day_start_balance = std::max(balance - closed_today, 0.01);
  const double floating = account->equity.value_or(0.0) - balance;
  if (closed_today + floating <= -(day_start_balance * daily_loss_percent / 100.0)) {
    return {false, "Limite de perte journaliere atteinte", RefusalReason::daily_loss};
  }

  const DailyAutoStatistics statistics = _daily_auto_statistics(*digest);
  const auto& outcomes = statistics.outcomes;
  const auto run = static_cast<std::size_t>(max_consecutive_losses);
  // The size is tested first because stepping back further than the list is long would be invalid.
  // With a run of 2, outcomes of 12, -5, -3 refuse, while -5, -3, 4 pass.
  if (outcomes.size() >= run &&
      std::all_of(outcomes.end() - static_cast<std::ptrdiff_t>(run), outcomes.end(),
                  [](double outcome) { return outcome < 0; })) {
    return {false, std::to_string(max_consecutive_losses) + " pertes consecutives: AUTO TRADE suspendu",
            RefusalReason::consecutive_losses};
  }
  // Counts the day's losses wherever they fall, so wins in between do not reset it as they do the
  // run above.
  if (max_daily_auto_losses > 0 && statistics.losses >= max_daily_auto_losses) {
    return {false,
            "Limite de " + std::to_string(max_daily_auto_losses) +
                " pertes AUTO atteinte aujourd'hui - protection active",
            RefusalReason::daily_auto_losses};
  }
  if (daily_win_target > 0 && statistics.wins >= daily_win_target) {
    return {false,
            "Objectif de " + std::to_string(daily_win_target) +
                " positions AUTO gagnantes atteint aujourd'hui - protection active",
            RefusalReason::daily_win_target};
  }
  // An order whose reply was lost has no known ticket and may be no deal yet: it counts as an entry
  // until a listing shows its position.
  std::int64_t unconfirmed = 0;
  for (const auto& order : _unlisted_auto_orders.on_symbol(""))
    if (order.ticket == 0) ++unconfirmed;
  if (max_daily_auto_trades > 0 && statistics.entries + unconfirmed >= max_daily_auto_trades) {
    return {false,
            "Plafond de " + std::to_string(max_daily_auto_trades) +
                " tentatives AUTO atteint aujourd'hui - protection active",
            RefusalReason::daily_attempts};
  }
  const double margin_level = account->margin_level.value_or(0.0);
  // A level of 0 or an absent one is not judged, as the terminal reports 0 when no margin is in
  // use. Exactly 200 passes.
  if (margin_level != 0.0 && margin_level < kMinimumMarginLevel) {
    return {false,
            "Niveau de marge " + platform::format_fixed(margin_level, 1) +
                "% inferieur au minimum de securite 200%: nouvelles entrees en pause, "
                "protection active",
            RefusalReason::margin_level};
  }
  return {true, "Risque autorise - " + std::to_string(statistics.wins) + "/" +
                    count_or_dash(daily_win_target) + " gains | " +
                    std::to_string(statistics.entries) + "/" +
                    count_or_dash(max_daily_auto_trades) + " tentatives"};
}

}  // namespace kelvoran_trading::gateway
