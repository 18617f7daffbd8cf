/*
 * Stands between the program and the simulator and repeats an answer while it must still be the
 * same. A counter, books_, is raised by whatever may change the simulator, and a kept answer
 * carries the count and the instant it was read at; serve compares both before asking again.
 */
#include "backtest/instant_terminal.hpp"

#include <utility>

namespace kelvoran_trading::backtest {

InstantTerminal::InstantTerminal(std::shared_ptr<terminal::Terminal> simulator,
                                 std::shared_ptr<platform::Clock> clock)
    : simulator_(std::move(simulator)), clock_(std::move(clock)) {}

bool InstantTerminal::idle_since(platform::UtcTime read_at) const {
  // A stop reached between two instants closes a position without an order: an answer read before
  // the empty list was may still show it.
  return positions_.answer && positions_.books == books_ && positions_.answer->empty() &&
         read_at >= positions_.at;
}

template <class Answer, class Read>
std::optional<Answer> InstantTerminal::serve(Kept<Answer>& kept, Lasting lasting, Read read) {
  const platform::UtcTime now = clock_->utc_now();
  if (kept.answer && kept.books == books_ &&
      (kept.at == now || lasting == Lasting::books || idle_since(kept.at)))
    return kept.answer;
  std::optional<Answer> answer = read();
  // An absent answer replaces the kept one too, so the next call asks again.
  kept = {now, books_, answer};
  return answer;
}

bool InstantTerminal::initialize(const terminal::InitializeRequest& request) {
  ++books_;
  return simulator_->initialize(request);
}

void InstantTerminal::shutdown() {
  ++books_;
  simulator_->shutdown();
}

std::optional<terminal::AccountInfo> InstantTerminal::account_info() {
  return serve(account_, Lasting::instant, [this] { return simulator_->account_info(); });
}

std::optional<terminal::TerminalInfo> InstantTerminal::terminal_info() {
  return serve(terminal_, Lasting::books, [this] { return simulator_->terminal_info(); });
}

std::optional<std::vector<terminal::Position>> InstantTerminal::positions_get(
    const terminal::PositionFilter& filter) {
  // The kept list is the unfiltered one, so a filtered request goes straight to the simulator.
  if (filter.symbol || filter.ticket) return simulator_->positions_get(filter);
  return serve(positions_, Lasting::instant,
               [this] { return simulator_->positions_get(terminal::PositionFilter::all()); });
}

std::optional<terminal::SendResult> InstantTerminal::order_send(const terminal::TradeRequest& request) {
  ++books_;  // before and after: whatever the answer, the books may have changed
  auto result = simulator_->order_send(request);
  // With books_ at 1 beforehand, an answer read during the order is kept at 2 and is already stale
  // at 3 when the order returns.
  ++books_;
  return result;
}

}  // namespace kelvoran_trading::backtest
