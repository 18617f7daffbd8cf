// Terminal answers that cannot change within one worker tick, read once per tick instead of once
// per guard. A tick runs under the API lock in well under a millisecond, and the account's trade
// mode belongs to the login: the half-dozen guards and options of one tick that ask for it get the
// tick's first answer. Outside a tick nothing is kept, so the page's reads always ask the terminal.
//
// Guarded by the API lock. `TickMemoScope` opens the memo for the tick it spans (the tick holds
// the lock for the scope's whole life) and empties it at the end.
#pragma once

#include <optional>

#include "app/account_mode.hpp"

namespace kelvoran_trading::app {

struct TickMemo {
  bool active = false;
  const void* gateway = nullptr;            // the gateway the answers below came from
  std::optional<AccountMode> account_mode;  // as the gateway reported it; a failure is not kept
};

class TickMemoScope {
 public:
  explicit TickMemoScope(TickMemo& memo) : memo_(memo) { memo_ = TickMemo{true, nullptr, std::nullopt}; }
  ~TickMemoScope() { memo_ = TickMemo{}; }
  TickMemoScope(const TickMemoScope&) = delete;
  TickMemoScope& operator=(const TickMemoScope&) = delete;

 private:
  TickMemo& memo_;
};

}  // namespace kelvoran_trading::app
