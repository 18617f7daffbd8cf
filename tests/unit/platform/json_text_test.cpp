/*
 * Compares `dump_json` with nlohmann's own `dump()` for values other than doubles, and with
 * literal text for doubles and for both layouts. Strings that are not valid UTF-8 must raise
 * nlohmann's `type_error`.
 */
#include "platform/json_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::platform {
namespace {

using nlohmann::ordered_json;

// Everything but doubles is written exactly as nlohmann writes it, escapes included.
TEST(JsonTextTest, TextsIntegersAndLiteralsMatchNlohmann) {
  const ordered_json values[] = {
      "plain",
      "",
      "with \"quotes\" and \\ backslash",
      "line\nbreak\ttab\x01\x1f",
      "del \x7f",
      "accent \xc3\xa9 and euro \xe2\x82\xac",
      std::int64_t{0},
      std::int64_t{-42},
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      true,
      false,
      nullptr,
  };
  for (const auto& value : values) {
    EXPECT_EQ(dump_json(value, JsonLayout::COMPACT), value.dump()) << value.dump();
    ordered_json object;
    // The value is tried again inside an object. A string also serves as its own key, so escaping
    // is checked for keys as well as values, including the empty key.
    object[value.is_string() ? value.get<std::string>() : "key"] = value;
    EXPECT_EQ(dump_json(object, JsonLayout::COMPACT), object.dump()) << object.dump();
  }
}

TEST(JsonTextTest, LayoutsAndDoubles) {
  // An ordered document keeps its insertion order, which the literal texts below depend on.
  ordered_json document;
  document["schema_version"] = 1;
  document["price"] = 1e15;
  document["ratio"] = 0.1;
  // JSON has no NaN, so the member stays but its value is written as null.
  document["missing"] = std::numeric_limits<double>::quiet_NaN();
  document["rows"] = ordered_json::array({ordered_json::object(), ordered_json::array()});
  EXPECT_EQ(dump_json(document, JsonLayout::COMPACT),
            R"({"schema_version":1,"price":1000000000000000.0,"ratio":0.1,"missing":null,"rows":[{},[]]})");
  // Empty containers stay on one line as {} and [] even when indented.
  EXPECT_EQ(dump_json(document, JsonLayout::INDENTED),
            "{\n  \"schema_version\": 1,\n  \"price\": 1000000000000000.0,\n  \"ratio\": 0.1,\n"
            "  \"missing\": null,\n  \"rows\": [\n    {},\n    []\n  ]\n}");
}

TEST(JsonTextTest, InvalidUtf8Fails) {
  // The byte 0xFF cannot occur in UTF-8; it must be rejected in a value and, below, in a key.
  EXPECT_THROW(dump_json(ordered_json("bad \xff byte"), JsonLayout::COMPACT), nlohmann::json::type_error);
  ordered_json object;
  object["bad \xff key"] = 1;
  EXPECT_THROW(dump_json(object, JsonLayout::COMPACT), nlohmann::json::type_error);
}

}  // namespace
}  // namespace kelvoran_trading::platform
