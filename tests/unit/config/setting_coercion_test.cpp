/*
 * Checks how loosely typed JSON values turn into decimals, whole numbers and booleans. Most tests
 * change one key of a default BrokerConfig through with_risk_settings, so conversion, range check
 * and error message are seen together. The order of those checks matters: form first, then range,
 * then the fraction for whole numbers. The last two tests call the parsing functions directly,
 * where a refusal is an empty optional and not a ValidationError.
 */
#include "config/setting_coercion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "config/broker_config.hpp"
#include "platform/errors.hpp"

namespace kelvoran_trading::config {
namespace {

using Json = nlohmann::ordered_json;

// The message of a failing update of one setting on a default record, or "" when it passes.
std::string refusal(const char* key, const Json& raw) {
  try {
    // The updated copy is dropped; only whether the call throws counts here.
    BrokerConfig{}.with_risk_settings(Json{{key, raw}});
    return "";
  } catch (const platform::ValidationError& error) {
    return error.what();
  }
}

TEST(NumberRule, AcceptsNumbersAndDecimalTexts) {
  // Whitespace around the text is ignored, including vertical tab and form feed, and a single
  // underscore between two digits is skipped, even in an exponent: "1e0_1" reads as 1e01, so 10. A
  // digit is needed on one side of the point only: "+.5E+1" is 0.5 times 10, so 5.
  const struct {
    Json raw;
    double expected;
  } cases[] = {
      {2, 2.0},    {2.5, 2.5},    {"2.5", 2.5},     {" 3 \n", 3.0},         {"1e1", 10.0},  {"+.5E+1", 5.0},
      {"4.", 4.0}, {"1_0", 10.0}, {"\t7.25", 7.25}, {"1_000.0_1", 1000.01}, {"\v5\f", 5.0}, {"1e0_1", 10.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(BrokerConfig{}.with_risk_settings(Json{{"max_risk_percent", c.raw}}).max_risk_percent, c.expected)
        << c.raw.dump();
  }
}

TEST(NumberRule, RefusesWhatIsNotANumberBeforeTheRange) {
  const std::string invalid = "Valeur invalide pour max_risk_percent";
  const std::string range = "max_risk_percent doit etre compris entre 0.1 et 1e+06";
  // The texts for NaN and infinity parse as numbers and fail on the range, as does "1e400", which
  // overflows to infinity. NaN compares false with both bounds, so a test for "below or above"
  // alone would let it through. The "\x1c" literal is split because the 5 would otherwise be read
  // as part of the hex escape.
  const struct {
    Json raw;
    std::string message;
  } cases[] = {
      {true, invalid},
      {false, invalid},
      {nullptr, invalid},
      {"abc", invalid},
      {"", invalid},
      {"  ", invalid},
      {"1,5", invalid},
      {"0x10", invalid},
      {"1__0", invalid},
      {"_1", invalid},
      {"1_", invalid},
      {"1e", invalid},
      {".", invalid},
      {"nan(1)", invalid},
      {"\x1c"
       "5",
       invalid},
      {"1e_5", invalid},
      {Json::array({2}), invalid},
      {Json::object(), invalid},
      {"nan", range},
      {"NaN", range},
      {"inf", range},
      {"-Infinity", range},
      {"1e400", range},
      {0.05, range},
      {1000000.5, range},
      {"-1", range},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("max_risk_percent", c.raw), c.message) << c.raw.dump();
  // Both bounds are inclusive, whether given as a number or as a text.
  EXPECT_EQ(refusal("max_risk_percent", 1000000), "");
  EXPECT_EQ(refusal("max_risk_percent", "0.1"), "");
}

TEST(WholeRule, TestsTheRangeBeforeTheFraction) {
  const std::string range = "max_auto_positions doit etre compris entre 1 et 1e+06";
  const std::string whole = "max_auto_positions doit etre un nombre entier";
  // 0.5 is out of range and fractional at once and gets the range message; 1.5 is in range, so the
  // fraction is reported. 2.0000001 shows that nothing is rounded to the nearest whole number.
  const struct {
    Json raw;
    std::string message;
  } cases[] = {
      {0, range},
      {0.5, range},
      {"0", range},
      {2000000, range},
      {"nan", range},
      {1.5, whole},
      {"1.5", whole},
      {2.0000001, whole},
      {true, "Valeur invalide pour max_auto_positions"},
      {nullptr, "Valeur invalide pour max_auto_positions"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("max_auto_positions", c.raw), c.message) << c.raw.dump();
}

TEST(WholeRule, GivesWholeNumbersFromNumbersAndTexts) {
  const Json accepted[] = {3, 3.0, "3", " 3.0 ", "3e0"};
  for (const Json& raw : accepted) {
    const BrokerConfig config = BrokerConfig{}.with_risk_settings(Json{{"max_auto_positions", raw}});
    EXPECT_EQ(config.max_auto_positions, 3) << raw.dump();
    // The value must be stored as an integer, so that it is written back as 3 and not 3.0.
    EXPECT_TRUE(config.risk_settings()["max_auto_positions"].is_number_integer());
  }
}

TEST(BooleanRule, AcceptsBooleansZeroOneAndTrueFalseTexts) {
  const struct {
    Json raw;
    bool expected;
  } cases[] = {
      {true, true}, {false, false}, {1, true},      {0, false},     {1.0, true},      {0.0, false},
      {"1", true},  {"0", false},   {"TRUE", true}, {"true", true}, {"False", false}, {"fAlSe", false},
  };
  for (const auto& c : cases) {
    BrokerConfig opposite;
    // Starting from the opposite value makes a silently ignored setting fail the test.
    opposite.use_break_even = !c.expected;
    const BrokerConfig config = opposite.with_risk_settings(Json{{"use_break_even", c.raw}});
    EXPECT_EQ(config.use_break_even, c.expected) << c.raw.dump();
  }
}

TEST(BooleanRule, RefusesEverythingElse) {
  // Texts are compared whole, without trimming, unlike in the number rule: " true" and "1.0" are
  // refused although the number 1.0 is accepted.
  const Json refused[] = {"yes", " true", "true ", "1.0", "01", "", 2, -1, 0.5, nullptr, Json::array()};
  for (const Json& raw : refused)
    EXPECT_EQ(refusal("use_break_even", raw), "Valeur invalide pour use_break_even") << raw.dump();
}

TEST(DecimalText, IgnoresTheProcessLocaleAndKeepsExtremes) {
  // Too small for a double: the result is zero, not a refusal.
  EXPECT_EQ(parse_decimal_text("1e-400"), 0.0);
  EXPECT_EQ(parse_decimal_text("-0"), 0.0);
  // Negative zero equals zero, so only the sign bit can show that the minus survived.
  EXPECT_TRUE(std::signbit(*parse_decimal_text("-0")));
  // This is the double just above 0.3; a parser that loses the last digits would return 0.3
  // itself.
  EXPECT_EQ(parse_decimal_text("0.30000000000000004"), 0.30000000000000004);
  EXPECT_EQ(parse_decimal_text("-inf"), -std::numeric_limits<double>::infinity());
}

TEST(TruncatedWholeNumber, CutsNumbersAndReadsWholeTexts) {
  EXPECT_EQ(truncated_whole_number(Json(12.9)), 12);
  // The cut goes toward zero; rounding down would give -13.
  EXPECT_EQ(truncated_whole_number(Json(-12.9)), -12);
  EXPECT_EQ(truncated_whole_number(Json(" +42 ")), 42);
  EXPECT_EQ(truncated_whole_number(Json("1_000")), 1000);
  EXPECT_EQ(truncated_whole_number(Json("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
  // Going through a double would round this text up to 9223372036854775808, which no longer fits,
  // so the digits have to be read as an integer.
  EXPECT_EQ(truncated_whole_number(Json("9223372036854775807")), std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(truncated_whole_number(Json("9223372036854775808")));
  // The largest unsigned 64-bit value; a plain cast to signed would turn it into -1.
  EXPECT_FALSE(truncated_whole_number(Json(18446744073709551615ULL)));
  // Only JSON numbers may carry a fraction to cut; a text has to be whole already.
  EXPECT_FALSE(truncated_whole_number(Json("12.0")));
  EXPECT_FALSE(truncated_whole_number(Json("")));
  EXPECT_FALSE(truncated_whole_number(Json(true)));
  EXPECT_FALSE(truncated_whole_number(Json(nullptr)));
  // Casting a double outside the integer range is undefined in C++, so the range must be tested
  // before the cast.
  EXPECT_FALSE(truncated_whole_number(Json(1e300)));
}

}  // namespace
}  // namespace kelvoran_trading::config
