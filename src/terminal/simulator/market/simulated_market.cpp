/*
 * Answers queries for prices, bars, profit and margin on the simulated symbols. A symbol's history
 * is built on first request and kept in histories_, which is why queries that look one up are not
 * const. Two scopes exist side by side: the listed symbols, which a filter may narrow, and the
 * whole catalogue, which currency conversion may still reach. Amounts are converted to USD, and an
 * unknown symbol or absent rate comes back as an empty result instead of an exception.
 */
#include "terminal/simulator/market/simulated_market.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "terminal/simulator/market/symbol_catalogue.hpp"
#include "terminal/simulator/market/symbol_history.hpp"

namespace kelvoran_trading::terminal::simulator {

namespace {

std::int64_t to_second(platform::UtcTime time) {
  // floor, unlike a truncating cast, also rounds times before the epoch down, so half a second
  // before it becomes -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

platform::UtcTime from_second(std::int64_t second) {
  return platform::UtcTime{std::chrono::seconds{second}};
}

PriceTick to_price_tick(const TickPrice& tick) {
  return {from_second(tick.second), tick.bid, tick.ask};
}

// Searches the whole catalogue whatever the filter; find() is the lookup that respects it.
const CatalogueEntry* entry_of(std::string_view name) {
  for (const auto& entry : catalogue_entries()) {
    if (entry.spec.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> catalogue_symbol_names() {
  std::vector<std::string> names;
  for (const auto& spec : catalogue_specs()) names.push_back(spec.name);
  return names;
}

// The origin is cut to a whole minute so that minute slots line up with the clock. No filter lists
// the whole catalogue, while a filter holding no names lists nothing.
SimulatedMarket::SimulatedMarket(std::uint64_t seed, platform::UtcTime origin, CatalogueFilter filter)
    : seed_(seed), origin_(std::chrono::floor<std::chrono::minutes>(origin)), listed_(&catalogue_specs()) {
  if (!filter) return;
  for (const auto& name : *filter) {
    if (entry_of(name) == nullptr) throw std::invalid_argument("unknown simulator symbol: " + name);
  }
  // Looping over the catalogue instead of the filter keeps catalogue order and lists a name once
  // even if the filter repeats it.
  for (const auto& spec : catalogue_specs()) {
    if (std::find(filter->begin(), filter->end(), spec.name) != filter->end()) filtered_.push_back(spec);
  }
  // Points into this object, so a memberwise copy or move would still refer to the source's list.
  listed_ = &filtered_;
}

// Destroying the histories needs the complete SymbolHistory type, which this source includes.
SimulatedMarket::~SimulatedMarket() = default;

const SymbolSpec* SimulatedMarket::find(std::string_view name) const {
  for (const auto& spec : *listed_) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Returns the cached history or creates it, and nullptr for a name it cannot serve. The object is
// held through a unique_ptr, so the returned pointer stays valid when other histories are added.
SymbolHistory* SimulatedMarket::history_of(std::string_view symbol, Reach reach) {
  // Unfiltered, every history is of a listed symbol; filtered, a conversion may have made another.
  if (reach == Reach::listed && listed_ == &filtered_ && find(symbol) == nullptr) return nullptr;
  if (const auto found = histories_.find(symbol); found != histories_.end()) {
    return found->second.get();
  }
  const CatalogueEntry* entry = entry_of(symbol);
  if (entry == nullptr) return nullptr;
  auto history = std::make_unique<SymbolHistory>(*entry, seed_, to_second(origin_));
  // Taken before the move, after which the local pointer is null.
  SymbolHistory* pointer = history.get();
  histories_.emplace(std::string(symbol), std::move(history));
  return pointer;
}

std::optional<PriceTick> SimulatedMarket::last_tick(std::string_view symbol,
                                                    platform::UtcTime now) {
  SymbolHistory* history = history_of(symbol);
  if (history == nullptr) return std::nullopt;
  const auto tick = history->last_tick(to_second(now));
  if (!tick) return std::nullopt;
  return to_price_tick(*tick);
}

std::optional<std::vector<RateRow>> SimulatedMarket::rates_from_pos(std::string_view symbol,
                                                                    int timeframe, int start,
                                                                    int count,
                                                                    platform::UtcTime now) {
  // Checked first, so an unsupported timeframe does not cause a history to be built.
  const auto slot = timeframe_slot(timeframe);
  if (!slot) return std::nullopt;
  SymbolHistory* history = history_of(symbol);
  if (history == nullptr) return std::nullopt;
  return history->rates(*slot, start, count, to_second(now));
}

void SimulatedMarket::for_each_tick(std::string_view symbol, platform::UtcTime from,
                                    platform::UtcTime to,
                                    const std::function<bool(const PriceTick&)>& visitor) {
  SymbolHistory* history = history_of(symbol);
  if (history == nullptr) return;
  history->for_each_tick(to_second(from), to_second(to), [&visitor](const TickPrice& tick) {
    // The visitor's answer is handed back unchanged to the history's own loop.
    return visitor(to_price_tick(tick));
  });
}

bool SimulatedMarket::is_market_open(std::string_view symbol, platform::UtcTime at) const {
  const SymbolSpec* spec = find(symbol);
  if (spec == nullptr) return false;
  // Before the origin there is no history, so even an always-open symbol counts as closed.
  if (at < origin_) return false;
  return spec->hours == TradingHours::always_open || !weekend_closed(to_second(at));
}

std::optional<double> SimulatedMarket::conversion_rate(std::string_view pair, platform::UtcTime at) {
  // Reaches past the filter: with only a JPY-quoted symbol listed, its profit may still need
  // USDJPY.
  SymbolHistory* history = history_of(pair, Reach::whole_catalogue);
  if (history == nullptr) return std::nullopt;
  const auto tick = history->last_tick(to_second(at));
  // Callers may divide by the rate, so a bid of zero or less counts as no rate.
  if (!tick || tick->bid <= 0.0) return std::nullopt;
  return tick->bid;
}

std::optional<double> SimulatedMarket::to_account_currency(std::string_view currency,
                                                           double amount,
                                                           platform::UtcTime at) {
  if (currency == "USD") return amount;
  const auto rate = [&](std::string_view pair) { return conversion_rate(pair, at); };
  if (currency == "EUR") {
    const auto eurusd = rate("EURUSD");
    if (!eurusd) return std::nullopt;
    // EURUSD is dollars per euro, so it multiplies: 100 EUR at 1.10 is 110 USD.
    return amount * *eurusd;
  }
  // These pairs quote units of the currency per dollar, so the amount is divided: 15,000 JPY at
  // 150 is 100 USD. Currencies not handled here give no result, never an unconverted amount.
  const std::string_view through = currency == "JPY" ? "USDJPY" : currency == "CAD" ? "USDCAD" : "";
  if (through.empty()) return std::nullopt;
  const auto usd_rate = rate(through);
  if (!usd_rate) return std::nullopt;
  return amount / *usd_rate;
}

std::optional<double> SimulatedMarket::profit(std::string_view symbol, TradeSide side,
                                              double volume, double open, double close,
                                              platform::UtcTime at) {
  const SymbolSpec* spec = find(symbol);
  if (spec == nullptr) return std::nullopt;
  const double direction = side == TradeSide::buy ? 1.0 : -1.0;
  // A buy of 1 lot with contract size 100,000 from 150.00 to 150.30 earns 30,000 in the profit
  // currency. If that is JPY on a USD-based pair, dividing by the close gives about 199.60 USD.
  const double in_profit_currency = direction * (close - open) * volume * spec->contract_size;
  // A USD-based pair converts through its own price: the close is the rate at which it ends.
  if (spec->currency_base == "USD" && spec->currency_profit != "USD") {
    // This path uses only the caller's close, so it needs neither a history nor a tick at that
    // time.
    if (close <= 0.0) return std::nullopt;
    return in_profit_currency / close;
  }
  return to_account_currency(spec->currency_profit, in_profit_currency, at);
}

std::optional<double> SimulatedMarket::tick_value(std::string_view symbol, platform::UtcTime at) {
  const SymbolSpec* spec = find(symbol);
  if (spec == nullptr) return std::nullopt;
  const auto tick = last_tick(symbol, at);
  if (!tick) return std::nullopt;
  // The value of one tick is the profit of buying one lot at the bid and closing one tick higher.
  // A contract of 100,000 with tick size 0.00001 quoted in USD gives 1 USD.
  return profit(symbol, TradeSide::buy, 1.0, tick->bid, tick->bid + spec->tick_size, at);
}

std::optional<double> SimulatedMarket::margin(std::string_view symbol, double volume,
                                              double price, int leverage, platform::UtcTime at) {
  const SymbolSpec* spec = find(symbol);
  if (spec == nullptr || leverage <= 0) return std::nullopt;
  // One lot of 100,000 at 1.10 with leverage 100 needs 1,100 in the profit currency.
  const double in_profit_currency = volume * spec->contract_size * price / leverage;
  if (spec->currency_base == "USD" && spec->currency_profit != "USD") {
    if (price <= 0.0) return std::nullopt;
    // The price cancels out for a USD-based pair: 100,000 at 150 with leverage 100 gives 150,000 /
    // 150 = 1,000 USD.
    return in_profit_currency / price;
  }
  return to_account_currency(spec->currency_profit, in_profit_currency, at);
}

std::size_t SimulatedMarket::memory_bytes() const {
  // An estimate that grows as queries create histories; the map's own nodes are not counted.
  std::size_t total = sizeof(*this);
  for (const auto& [name, history] : histories_) {
    total += name.capacity() + history->memory_bytes();
  }
  return total;
}

}  // namespace kelvoran_trading::terminal::simulator
