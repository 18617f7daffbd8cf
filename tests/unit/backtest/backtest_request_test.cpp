// The backtest's request: every fault a user can type is refused with its own message before
// anything is built, and a good request resolves its symbols, its period and its settings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backtest/backtest_request.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::backtest {
namespace {

using namespace std::chrono;

// Checks how resolve_backtest_request turns typed arguments into a request, or refuses them with a
// ValidationError. The current time is passed in rather than read from the system, so "today" is
// 2026-12-16 in each test and the period limits do not move. One test runs a table of faults
// through refusal, which turns the exception into text. The other resolves good arguments and
// changes them step by step, so each later check builds on the fields set before it.
const platform::UtcTime kNow = sys_days{2026y / December / 16} + 15h + 30min;

// Gives the refusal's text, or "accepted", which matches no message of the table and so fails the
// case. An exception of another type is not caught and fails the test.
std::string refusal(const BacktestArguments& arguments) {
  try {
    resolve_backtest_request(arguments, kNow);
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
  return "accepted";
}

TEST(BacktestRequest, EachFaultHasItsMessage) {
  testing::TemporaryFolder folder;
  // Two different faults that share one message: this text is cut off and does not parse, the next
  // one parses but holds a value out of range.
  platform::write_file_atomically(folder.path() / "broken.json", "{\"max_risk_percent\": ");
  platform::write_file_atomically(folder.path() / "out_of_range.json", R"({"partial_close_percent": 80})");
  // Starts from default arguments and applies one change, so a case differs from an ordinary
  // request by its fault alone.
  const auto with = [](auto change) {
    BacktestArguments arguments;
    change(arguments);
    return arguments;
  };
  // The message is the expected beginning of the refusal, not always its whole text.
  struct Case {
    BacktestArguments arguments;
    std::string message;
  };
  const Case cases[] = {
      {with([](auto& a) { a.symbols = "EURUSD, Nowhere Index"; }), "Symbole inconnu: Nowhere Index"},
      {with([](auto& a) { a.symbols = "Boom 50 Index"; }),
       "Symbole inconnu: Boom 50 Index (les plus proches: Boom 500 Index)"},
      {with([](auto& a) { a.days = 0; }), "Nombre de jours invalide: 0 (1 a 365)"},
      {with([](auto& a) { a.days = 400; }), "Nombre de jours invalide: 400 (1 a 365)"},
      {with([](auto& a) {
         // Both ways of giving a period are filled in, each valid alone, so the refusal can come
         // from the conflict only.
         a.days = 3;
         a.from = "2026-01-05";
         a.to = "2026-01-06";
       }),
       "--days et --from/--to s'excluent"},
      {with([](auto& a) { a.from = "2026-01-05"; }), "--from et --to vont ensemble"},
      {with([](auto& a) {
         // A real day in the wrong form; the message quotes it as typed and names the option at
         // fault.
         a.from = "05/01/2026";
         a.to = "2026-01-06";
       }),
       "Date invalide pour --from: \"05/01/2026\" (attendu AAAA-MM-JJ)"},
      {with([](auto& a) {
         a.from = "2026-01-07";
         a.to = "2026-01-05";
       }),
       "Periode invalide: --from doit preceder --to"},
      // Today is not over: the last day a period may hold is yesterday.
      {with([](auto& a) {
         a.from = "2026-12-10";
         a.to = "2026-12-16";
       }),
       "Periode future: --to doit etre anterieur a aujourd'hui (2026-12-16)"},
      {with([](auto& a) { a.balance = -5.0; }), "Solde de depart invalide: il doit etre positif"},
      {with([](auto& a) { a.origin = "hier"; }), "Origine du marche invalide: \"hier\""},
      // The analysis needs its history before the period: 45 days of it.
      {with([](auto& a) {
         // 45 days before March 1 is January 15 at midnight. This origin lies a day and a second
         // later, which leaves one second less than 44 days.
         a.from = "2026-03-01";
         a.to = "2026-03-02";
         a.origin = "2026-01-16T00:00:01Z";
       }),
       "Origine du marche trop recente"},
      {with([&](auto& a) { a.settings_file = (folder.path() / "missing.json").string(); }),
       "Fichier de reglages illisible"},
      {with([&](auto& a) { a.settings_file = (folder.path() / "broken.json").string(); }),
       "Fichier de reglages invalide"},
      {with([&](auto& a) { a.settings_file = (folder.path() / "out_of_range.json").string(); }),
       "Fichier de reglages invalide"},
  };
  for (const Case& test_case : cases) {
    const std::string message = refusal(test_case.arguments);
    // rfind from position 0 can match at the start only, so this means "begins with". Details
    // after the expected text, such as those of a settings file, are allowed.
    EXPECT_EQ(message.rfind(test_case.message, 0), 0u) << message;
  }
}

TEST(BacktestRequest, AGoodRequestResolvesSymbolsPeriodAndSettings) {
  testing::TemporaryFolder folder;
  platform::write_file_atomically(folder.path() / "settings.json",
                                  R"({"max_risk_percent": 0.5, "account_mode": "demo"})");
  BacktestArguments arguments;
  // One list with several habits of typing: spaces around names, another case, a repeat and an
  // empty item. The result keeps the typed order, the symbols' own spelling and a single EURUSD.
  arguments.symbols = " volatility 75 index ,EURUSD,eurusd,, Boom 500 Index";
  arguments.days = 2;
  arguments.seed = 42;
  arguments.settings_file = (folder.path() / "settings.json").string();
  const BacktestRequest request = resolve_backtest_request(arguments, kNow);
  EXPECT_EQ(request.symbols, (std::vector<std::string>{"Volatility 75 Index", "EURUSD", "Boom 500 Index"}));
  EXPECT_EQ(request.to, sys_days{2026y / December / 16});  // whole days, up to today's midnight
  // Two days back from midnight of the 16th: the period covers the 14th and the 15th, and the
  // 15h30 already passed today are left out.
  EXPECT_EQ(request.from, sys_days{2026y / December / 14});
  EXPECT_EQ(request.seed, 42u);
  EXPECT_EQ(request.settings.at("max_risk_percent"), 0.5);

  // Days and dates exclude each other, so the earlier count must go before dates are set.
  arguments.days.reset();
  arguments.from = "2026-01-05";
  arguments.to = "2026-01-05";  // one day, the last day included
  const BacktestRequest dated = resolve_backtest_request(arguments, kNow);
  EXPECT_EQ(dated.from, sys_days{2026y / January / 5});
  // The end is exclusive: a last day typed as the 5th becomes midnight of the 6th, which makes a
  // full 24 hours.
  EXPECT_EQ(dated.to, sys_days{2026y / January / 6});

  // Without a typed origin, the market starts HISTORY_DAYS before the period.
  EXPECT_EQ(dated.market_origin(), sys_days{2026y / January / 5} - days{HISTORY_DAYS});
  arguments.from = "2026-03-01";
  arguments.to = "2026-03-02";
  arguments.origin = "2026-01-15T00:00:00Z";  // exactly the history the analysis needs
  EXPECT_EQ(resolve_backtest_request(arguments, kNow).market_origin(), sys_days{2026y / January / 15});

  // An empty list is accepted and stays empty in the request, unlike an unknown name, which is
  // refused.
  arguments.symbols.clear();
  EXPECT_TRUE(resolve_backtest_request(arguments, kNow).symbols.empty());  // the program's watch list
}

}  // namespace
}  // namespace kelvoran_trading::backtest
