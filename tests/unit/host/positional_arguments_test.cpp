/*
 * Checks how PositionalArguments reads a JSON array by index into typed values. A missing or null
 * entry yields the default, while a present entry of the wrong type throws BadArguments.
 */
#include "host/positional_arguments.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::host {
namespace {

TEST(PositionalArguments, OmittedAndNullArgumentsTakeTheirDefaults) {
  const PositionalArguments arguments(nlohmann::json::parse(R"(["EURUSD", null, 2.5, true])"));
  EXPECT_EQ(arguments.text(0), "EURUSD");
  EXPECT_EQ(arguments.text(1, "BUY"), "BUY");
  EXPECT_EQ(arguments.number(2), 2.5);
  EXPECT_TRUE(arguments.boolean(3));
  // Index 4 is one past the last entry, so false comes from the default, not from data.
  EXPECT_FALSE(arguments.boolean(4));
  EXPECT_EQ(arguments.whole(9, 5), 5);
  EXPECT_FALSE(arguments.has(1));
  EXPECT_TRUE(arguments.value(7).is_null());
}

TEST(PositionalArguments, WrongTypesAreBadArguments) {
  const PositionalArguments arguments(nlohmann::json::parse(R"([1, "x", 2.5, "true"])"));
  EXPECT_THROW(arguments.text(0), BadArguments);
  EXPECT_THROW(arguments.number(1), BadArguments);
  EXPECT_THROW(arguments.whole(2), BadArguments);
  EXPECT_THROW(arguments.boolean(3), BadArguments);
  // A float without a fraction counts as whole: 3.0 gives 3, while 2.5 above throws.
  EXPECT_EQ(PositionalArguments(nlohmann::json::parse("[3.0]")).whole(0), 3);
  EXPECT_THROW(PositionalArguments(nlohmann::json::object()), BadArguments);
}

}  // namespace
}  // namespace kelvoran_trading::host
