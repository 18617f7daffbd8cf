/*
 * Checks a log that keeps at most a hundred lines, dropping the oldest first, and that hands its
 * content over once when drained.
 */
#include "app/message_log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvoran_trading::app {
namespace {

TEST(MessageLog, KeepsTheLatestHundredLinesOldestFirst) {
  MessageLog log;
  // One line more than the log holds, so "ligne 1" must be the one that falls out.
  for (int index = 1; index <= 101; ++index) log.add(LogKind::order, "ligne " + std::to_string(index));
  ASSERT_EQ(log.size(), 100U);
  const auto lines = log.lines();
  EXPECT_EQ(lines.front(), "ligne 2");
  EXPECT_EQ(lines.back(), "ligne 101");
}

TEST(MessageLog, DrainHandsEveryLineOnceAndEmptiesTheLog) {
  MessageLog log;
  log.add(LogKind::order, "a");
  log.add(LogKind::protection, "b");
  const auto drained = log.drain();
  EXPECT_EQ(gateway::texts_of(drained), (std::vector<std::string>{"a", "b"}));
  // Each entry keeps its kind beside its text through the drain.
  EXPECT_EQ(drained.back().kind, LogKind::protection);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(log.drain().empty());
  // Draining leaves the log usable: a later line is handed over alone.
  log.add(LogKind::error, "c");
  EXPECT_EQ(gateway::texts_of(log.drain()), (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace kelvoran_trading::app
