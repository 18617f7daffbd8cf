#include "platform/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran_trading::platform {
namespace {

using Records = std::vector<CsvRecord>;

TEST(ParseCsv, SplitsRecordsAndFields) {
  struct Case {
    std::string text;
    Records expected;
  };
  const Case cases[] = {
      {"", {}},
      {"a;b;c", {{"a", "b", "c"}}},
      {"a;b\nc;d\n", {{"a", "b"}, {"c", "d"}}},
      {"a;b\r\nc;d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a\rb", {{"a"}, {"b"}}},
      {"a\n\nb", {{"a"}, {}, {"b"}}},  // an empty line is a record without fields
      {";", {{"", ""}}},
      {"a;;b;", {{"a", "", "b", ""}}},
      {"a; b ", {{"a", " b "}}},  // blanks are part of the field
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(parse_csv(test_case.text, ';'), test_case.expected) << test_case.text;
  }
}

TEST(ParseCsv, QuotedFieldsHoldDelimitersLineEndsAndDoubledQuotes) {
  struct Case {
    std::string text;
    Records expected;
  };
  const Case cases[] = {
      {R"("a;b";c)", {{"a;b", "c"}}},
      {R"("say ""hi""";x)", {{R"(say "hi")", "x"}}},
      {"\"two\nlines\";x\ny", {{"two\nlines", "x"}, {"y"}}},
      {R"("";x)", {{"", "x"}}},
      {R"(a"b;c)", {{R"(a"b)", "c"}}},  // a quote inside an unquoted field is a character
      {R"("ab"c;d)", {{"abc", "d"}}},    // text after the closing quote is kept
      {R"("open;end)", {{"open;end"}}},  // unterminated: runs to the end of the text
      {"\"x\"\r\n\"y\"", {{"x"}, {"y"}}},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(parse_csv(test_case.text, ';'), test_case.expected) << test_case.text;
  }
}

TEST(ParseCsv, OtherDelimiter) {
  EXPECT_EQ(parse_csv("a,b;c", ','), (Records{{"a", "b;c"}}));
}

}  // namespace
}  // namespace kelvoran_trading::platform
