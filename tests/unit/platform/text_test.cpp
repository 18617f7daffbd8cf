#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvoran_trading::platform {
namespace {

TEST(NormalizeSymbol, KeepsLettersAndDigitsAfterFolding) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"Volatility 75 (1s) Index", "volatility751sindex"},
      {"volatility751sindex", "volatility751sindex"},
      {"XAU/USD.m", "xauusdm"},
      {"  - ( ) ", ""},
      {"", ""},
      {"\xC3\x89TAPE 10", "\xC3\xA9tape10"},                 // É folds to é, not dropped
      {"\xCE\x91\xCE\x92\xCE\x93", "\xCE\xB1\xCE\xB2\xCE\xB3"},  // Greek capitals
      {"\xD0\x96\xD0\x9A", "\xD0\xB6\xD0\xBA"},                  // Cyrillic capitals
      {"Stra\xC3\x9F" "e", "strasse"},                          // sharp s folds to ss
      {"STRA\xE1\xBA\x9E" "E", "strasse"},                      // capital sharp s too
      {"\xEF\xAC\x81x", "fix"},                                 // fi ligature
      {"\xCE\xA3\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83\xCF\x83"},  // final sigma folds to sigma
      {"\xEF\xBC\xA1" "1", "\xEF\xBD\x81" "1"},                 // full-width A
      {"a\xFF" "b", "ab"},                                      // an invalid byte is dropped
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // letters without case stay
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(normalize_symbol(test_case.input), test_case.expected) << test_case.input;
  }
}

TEST(NormalizeSymbol, EveryAsciiByteFollowsTheRuleOfTheLocale) {
  std::string every_byte;
  for (int byte = 1; byte < 0x80; ++byte) every_byte.push_back(static_cast<char>(byte));
  EXPECT_EQ(normalize_symbol(every_byte), "0123456789abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  std::string lowered = every_byte;
  for (char& byte : lowered) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  EXPECT_EQ(fold_case(every_byte), lowered);
  // Runs of ASCII between other characters.
  EXPECT_EQ(normalize_symbol("A-\xC3\x89-B\xC3\x89"
                             "C"),
            "a\xC3\xA9"
            "b\xC3\xA9"
            "c");
}

TEST(FoldCase, KeepsPunctuationAndSpaces) {
  EXPECT_EQ(fold_case("Volatility 75 (1s) Index"), "volatility 75 (1s) index");
  EXPECT_EQ(fold_case("GOLD.\xC3\x89"), "gold.\xC3\xA9");
  EXPECT_EQ(fold_case("Gro\xC3\x9F"), "gross");
}

}  // namespace
}  // namespace kelvoran_trading::platform
