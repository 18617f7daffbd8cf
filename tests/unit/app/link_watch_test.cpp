/*
 * Feeds hand-made terminal link readings to the code that reports an outage and compares the
 * French log lines and the JSON it gives back. The log test keeps one watch for its whole table,
 * so what a reading logs depends on the readings before it. The JSON test needs no watch: its
 * function looks at a single reading.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/link_watch.hpp"

namespace kelvoran_trading::app {
namespace {

using terminal::LinkCondition;
using terminal::LinkState;

// The error code is the same for each reading; the tests vary the text, which is what ends up in
// the lines.
LinkState state(LinkCondition condition, int attempts, std::string error = "") {
  return LinkState{.condition = condition, .attempts = attempts, .last_error = {-32010, std::move(error)}};
}

// A loss, attempts, the return: one line for the loss and one for the return, none for attempts.
TEST(LinkWatch, LogsTheLossAndTheReturnOnceEach) {
  // The rows share this watch and must stay in order: the second attached row is silent because
  // the one before it already logged the return.
  LinkWatch watch;
  const struct {
    LinkState read;
    std::optional<std::string> line;
  } reads[] = {
      {state(LinkCondition::attached, 0), std::nullopt},
      {state(LinkCondition::reconnecting, 0, "lien MT5 perdu: connexion fermee par l'autre bout"),
       "Lien MT5 perdu - reconnexion automatique: lien MT5 perdu: connexion fermee par l'autre bout"},
      {state(LinkCondition::reconnecting, 1, "connexion refusee"), std::nullopt},
      {state(LinkCondition::reconnecting, 2, "connexion refusee"), std::nullopt},
      {state(LinkCondition::attached, 3), "Lien MT5 retabli apres 3 tentatives"},
      {state(LinkCondition::attached, 3), std::nullopt},
      {state(LinkCondition::other_account, 1, "login 99 au lieu de 42"), "Lien MT5 detache: login 99 au lieu de 42"},
  };
  for (const auto& [read, line] : reads) {
    const auto logged = watch.follow(read);
    // An unexpected line fails here as surely as a missing one, since nullopt equals only nullopt.
    EXPECT_EQ(logged ? std::optional(logged->text) : std::nullopt, line);
  }
  // No reading at all logs nothing and also clears the state the watch remembered.
  EXPECT_FALSE(watch.follow(std::nullopt));
  EXPECT_FALSE(watch.last());
}

TEST(LinkWatch, TheHeaderShowsAnOutageWithItsAttemptsAndLastError) {
  EXPECT_EQ(link_state_json(std::nullopt), nullptr);
  EXPECT_EQ(link_state_json(state(LinkCondition::attached, 2))["message"], nullptr);
  const auto outage = link_state_json(state(LinkCondition::reconnecting, 2, "pas de reponse en 5000 ms"));
  EXPECT_EQ(outage, (nlohmann::ordered_json{
                        {"condition", "reconnecting"},
                        {"attempts", 2},
                        {"last_error", "pas de reponse en 5000 ms"},
                        {"message", "Lien MT5 perdu - reconnexion... (2 tentatives: pas de reponse en 5000 ms)"}}));
  // With zero attempts the message drops its parenthesis, count and error included.
  EXPECT_EQ(link_state_json(state(LinkCondition::reconnecting, 0))["message"], "Lien MT5 perdu - reconnexion...");
}

}  // namespace
}  // namespace kelvoran_trading::app
