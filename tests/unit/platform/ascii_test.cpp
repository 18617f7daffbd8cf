#include "platform/ascii.hpp"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace kelvoran_trading::platform {
namespace {

struct AsciiCase {
  std::string text;
  std::string trimmed;
  std::string upper;
  std::string lower;
};

TEST(Ascii, TrimsBlanksAndChangesOnlyAsciiLetters) {
  const AsciiCase cases[] = {
      {"", "", "", ""},
      {" \t\n\v\f\r", "", " \t\n\v\f\r", " \t\n\v\f\r"},
      {"  Activer Auto Reel 123 \r\n", "Activer Auto Reel 123", "  ACTIVER AUTO REEL 123 \r\n",
       "  activer auto reel 123 \r\n"},
      {"azAZ@[`{09_-", "azAZ@[`{09_-", "AZAZ@[`{09_-", "azaz@[`{09_-"},
      // A no-break space is not an ASCII blank; accented letters and their UTF-8 bytes pass through.
      {"\xC2\xA0" "d\xC3\xA9j\xC3\xA0 ", "\xC2\xA0" "d\xC3\xA9j\xC3\xA0", "\xC2\xA0" "D\xC3\xA9J\xC3\xA0 ",
       "\xC2\xA0" "d\xC3\xA9j\xC3\xA0 "},
      {"\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
      {std::string("a\0b ", 4), std::string("a\0b", 3), std::string("A\0B ", 4), std::string("a\0b ", 4)},
  };
  for (const auto& sample : cases) {
    SCOPED_TRACE(sample.text);
    EXPECT_EQ(trim_ascii(sample.text), sample.trimmed);
    EXPECT_EQ(ascii_upper(sample.text), sample.upper);
    EXPECT_EQ(ascii_lower(sample.text), sample.lower);
    EXPECT_EQ(is_ascii_blank_text(sample.text), sample.trimmed.empty());
    EXPECT_TRUE(ascii_equals_lower(sample.text, sample.lower));
    EXPECT_EQ(ascii_equals_lower(sample.text, sample.upper), sample.lower == sample.upper);
  }
  EXPECT_FALSE(ascii_equals_lower("demo", "demo "));
  EXPECT_FALSE(ascii_equals_lower("\xC3\x89", "\xC3\xA9"));  // accented letters keep their case
}

// The Turkish locale maps 'i' to a dotted capital under toupper; our rules must not notice.
TEST(Ascii, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  // Where no such locale is installed, the checks still run under the current one.
  if (std::setlocale(LC_CTYPE, "tr_TR.ISO-8859-9") == nullptr) std::setlocale(LC_CTYPE, "tr_TR.UTF-8");
  EXPECT_EQ(ascii_upper("login id"), "LOGIN ID");
  EXPECT_EQ(ascii_lower("LOGIN ID"), "login id");
  EXPECT_EQ(trim_ascii("\xA0x\xA0"), "\xA0x\xA0");
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace kelvoran_trading::platform
