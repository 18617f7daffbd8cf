/*
 * Checks that the message log is a bounded queue, read oldest first, that can be drained.
 */
#include "app/message_log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvoran_trading::app {
namespace {

TEST(MessageLog, KeepsTheLatestHundredLinesOldestFirst) {
  MessageLog log;
  // One line more than the limit of 100 is added, so "ligne 1" drops out and "ligne 2" becomes the
  // oldest.
  for (int index = 1; index <= 101; ++index) log.add("ligne " + std::to_string(index));
  ASSERT_EQ(log.size(), 100U);
  const auto lines = log.lines();
  EXPECT_EQ(lines.front(), "ligne 2");
  EXPECT_EQ(lines.back(), "ligne 101");
}

TEST(MessageLog, DrainHandsEveryLineOnceAndEmptiesTheLog) {
  MessageLog log;
  log.add("a");
  log.add("b");
  EXPECT_EQ(log.drain(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(log.drain().empty());
  log.add("c");
  EXPECT_EQ(log.drain(), (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace kelvoran_trading::app
