// The one naming of how a position ended, shared by the early-exit report, the day's history and
// the backtest: the terminal's reason on the exit deal first, the sign of the result only without it.
#include <gtest/gtest.h>

#include <optional>

#include "gateway/mt5_gateway/exit_reason.hpp"

namespace kelvoran_trading::gateway {
namespace {

TEST(ExitReason, ComesFromTheExitDealsReason) {
  struct Case {
    std::optional<int> reason;
    const char* comment;
    double result;
    const char* expected;
  };
  const Case cases[] = {
      {terminal::DEAL_REASON_SL, "[sl 385836.43]", -12.0, "HARD_STOP_LOSS"},
      {terminal::DEAL_REASON_SL, "[sl 385836.43]", 4.0, "HARD_STOP_LOSS"},  // a stop locked in a gain
      {terminal::DEAL_REASON_TP, "[tp 1.10250]", 9.0, "TAKE_PROFIT"},
      {terminal::DEAL_REASON_SO, "[so 48.20%]", -90.0, "STOP_OUT"},
      {terminal::DEAL_REASON_EXPERT, "Kelvoran manual close", -3.0, "MANUAL_CLOSE"},
      {terminal::DEAL_REASON_EXPERT, "Kelvoran profit-protection", 5.0, "STRUCTURAL_TRAILING"},
      {terminal::DEAL_REASON_EXPERT, "Kelvoran EARLY_EXIT", -1.0, "EARLY_EXIT"},
      {terminal::DEAL_REASON_EXPERT, "", -1.0, "PROGRAM_CLOSE"},
      {terminal::DEAL_REASON_CLIENT, "", -7.0, "MANUAL_CLOSE"},
      // A history without reasons: the sign decides.
      {std::nullopt, "", -7.0, "HARD_STOP_LOSS"},
      {std::nullopt, "Kelvoran manual close", 7.0, "TAKE_PROFIT"},
      {std::nullopt, "", 0.0, "BROKER_CLOSE"},
      {9, "", -1.0, "BROKER_CLOSE"},  // a split, a rollover: the broker's doing
  };
  for (const auto& test_case : cases) {
    terminal::Deal exit;
    exit.reason = test_case.reason;
    exit.comment = test_case.comment;
    EXPECT_EQ(exit_reason_of(exit, test_case.result), test_case.expected) << test_case.comment;
  }
}

}  // namespace
}  // namespace kelvoran_trading::gateway
