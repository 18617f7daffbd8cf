// Tables written and read straight as text: the writer's text is JSON that nlohmann reads to the
// very same records (every double to the bit), and the quick reader either gives exactly the
// records the nlohmann path gives, or declines and leaves the line to it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "terminal/remote/link_fields.hpp"
#include "terminal/remote/link_records.hpp"
#include "terminal/remote/link_table_text.hpp"

namespace kelvoran_trading::terminal {
namespace {

using Json = nlohmann::json;

// Each field of each record as an exact text: a double by its bits, so 0 and -0 differ.
template <typename Record>
std::vector<std::string> exact(const std::vector<Record>& records) {
  std::vector<std::string> out;
  const auto one = [&out](const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      out.push_back("text " + value);
    } else if constexpr (std::is_floating_point_v<Value>) {
      out.push_back("double " + std::to_string(std::bit_cast<std::uint64_t>(value)));
    } else {
      out.push_back("number " + std::to_string(value));
    }
  };
  for (const Record& record : records) {
    link_fields::fields(record, [&](const char* key, const auto& value) {
      out.push_back(key);
      if constexpr (requires { value.has_value(); }) {
        if (value) {
          one(*value);
        } else {
          out.push_back("absent");
        }
      } else {
        one(value);
      }
    });
  }
  return out;
}

template <typename Record>
std::string table_text(const std::vector<Record>& records) {
  std::string text;
  append_table_text(text, records);
  return text;
}

std::vector<RateRow> awkward_bars() {
  const double values[] = {1e15,
                           0.1,
                           -0.0,
                           5e-324,
                           1.7976931348623157e308,
                           -1.7976931348623157e308,
                           2.2250738585072014e-308,
                           1e16,
                           123456789012345678.0,
                           0.30000000000000004,
                           1e-5,
                           -42.0};
  std::vector<RateRow> bars;
  std::int64_t time = 1767614400;
  for (const double value : values) {
    RateRow bar;
    bar.time = time;
    bar.open = value;
    bar.high = -value;
    bar.close = value / 3;  // low left absent
    bar.tick_volume = std::numeric_limits<std::int64_t>::max();
    bar.spread = std::numeric_limits<int>::min();
    bar.real_volume = std::numeric_limits<std::int64_t>::min();
    bars.push_back(bar);
    time += 60;
  }
  bars.push_back(RateRow{});  // every field absent
  return bars;
}

std::vector<Position> awkward_positions() {
  const char* comments[] = {"plain",     "a \"quoted\" word",        "back\\slash",
                            "tab\there", "caf\xc3\xa9 \xe2\x82\xac", "bad \xff byte",
                            ""};
  std::vector<Position> positions;
  std::uint64_t ticket = std::numeric_limits<std::uint64_t>::max();
  for (const char* comment : comments) {
    Position position;
    position.ticket = ticket--;
    position.identifier = std::numeric_limits<std::uint64_t>::max();
    position.symbol = comment;
    position.comment = comment;
    position.sl = 1.2345;
    position.time_msc = -1;
    positions.push_back(position);
  }
  return positions;
}

template <typename Record>
std::vector<Record> through_nlohmann(const std::string& text) {
  return answer_from_json<std::vector<Record>>(Json::parse(text));
}

TEST(LinkTableText, TheWrittenTextIsTheTableNlohmannReadsBackExactly) {
  const auto bars = awkward_bars();
  const std::string bar_text = table_text(bars);
  EXPECT_EQ(Json::parse(bar_text), to_table(bars));
  EXPECT_EQ(exact(through_nlohmann<RateRow>(bar_text)), exact(bars));
  // A double stays a double on the wire; an integer stays an integer.
  const Json parsed = Json::parse(bar_text);
  EXPECT_TRUE(parsed["rows"][0][1].is_number_float()) << bar_text;
  EXPECT_TRUE(parsed["rows"][0][0].is_number_integer()) << bar_text;

  const auto positions = awkward_positions();
  const std::string position_text = table_text(positions);
  EXPECT_EQ(exact(through_nlohmann<Position>(position_text)),
            exact(through_nlohmann<Position>(
                to_table(positions).dump(-1, ' ', false, Json::error_handler_t::replace))));
  const auto back = through_nlohmann<Position>(position_text);
  EXPECT_EQ(back[1].comment, "a \"quoted\" word");
  EXPECT_EQ(back[4].comment, "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(back[5].comment, "bad \xef\xbf\xbd byte");  // replaced, as the link's replies do
}

TEST(LinkTableText, NonFiniteNumbersAreWrittenAsNull) {
  RateRow bar;
  bar.time = 60;
  bar.open = std::numeric_limits<double>::infinity();
  bar.high = -std::numeric_limits<double>::infinity();
  bar.low = std::numeric_limits<double>::quiet_NaN();
  const Json row = Json::parse(table_text(std::vector{bar}))["rows"][0];
  EXPECT_TRUE(row[1].is_null() && row[2].is_null() && row[3].is_null()) << row.dump();
}

std::string reply(std::int64_t id, const std::string& table) {
  return "{\"id\":" + std::to_string(id) + ",\"result\":" + table + "}";
}

// The records of the nlohmann path, or absent where it refuses the line.
template <typename Record>
std::optional<std::vector<Record>> nlohmann_path(const std::string& line) {
  try {
    return through_nlohmann<Record>(Json::parse(line).at("result").dump());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(LinkTableText, TheQuickReaderGivesTheRecordsOfTheNlohmannPath) {
  const auto bars = awkward_bars();
  std::vector<RateRow> read;
  ASSERT_TRUE(read_table_reply(reply(7, table_text(bars)), 7, read));
  EXPECT_EQ(exact(read), exact(bars));

  const auto positions = awkward_positions();
  const std::string position_reply = reply(8, table_text(positions));
  std::vector<Position> read_positions;
  if (read_table_reply(position_reply, 8, read_positions)) {
    EXPECT_EQ(exact(read_positions), exact(*nlohmann_path<Position>(position_reply)));
  }
  // The plain case only: a text with escapes is left to nlohmann.
  const auto plain = std::vector<Position>(positions.begin(), positions.begin() + 1);
  ASSERT_TRUE(read_table_reply(reply(9, table_text(plain)), 9, read_positions));
  EXPECT_EQ(exact(read_positions), exact(plain));
}

TEST(LinkTableText, WhatTheQuickReaderTakesItReadsAsNlohmannDoesAndTheRestItLeaves) {
  const std::string head = R"({"fields":["ticket","symbol","volume","magic","comment"],"rows":)";
  const auto table = [&head](const char* rows) { return head + rows + "}"; };
  const std::string cases_storage[] = {
      reply(3, table(R"([[1,"X",0.5,-7,null],[2,"Y",null,null,"ok"]])")),
      // Blanks where JSON allows them, as a writer with separators ", " puts them.
      R"({"id": 3, "result": {"fields": ["ticket", "symbol"], "rows": [[1, "X"], [2, "Y"]]}} )",
      reply(3, table(R"([])")),
      reply(3, table(R"([[1,"X",-0,0,null]])")),  // -0 is the integer 0 to nlohmann
      reply(3, table(R"([[1,"X",1E2,0,null]])")),
      reply(3, table(R"([[18446744073709551615,"X",12345678901234567890123,0,null]])")),
      reply(3, R"({"fields":["symbol","ticket","ticket"],"rows":[["X",1,2]]})"),  // the last column of a name
      reply(3, R"({"fields":["extra","ticket","symbol"],"rows":[[[1],1,"X"]]})"),  // a cell the reader does
                                                                                   // not know
      reply(4, table(R"([[1,"X",0.5,-7,null]])")),                                 // another id
      R"({"id":3,"error":[-1,"fail"]})",
      R"({"id":"3","result":{"fields":["ticket","symbol"],"rows":[[1,"X"]]}})",
      R"({"result":{"fields":["ticket","symbol"],"rows":[[1,"X"]]},"id":3})",
      reply(3, table(R"([[1,"X\u00e9",0.5,-7,null]])")),             // an escape
      reply(3, table(R"([[1,"X",0.5,-7]])")),                        // a short row
      reply(3, table(R"([[1,"X",0.5,-7,null,9]])")),                 // a long row
      reply(3, table(R"([[null,"X",0.5,-7,null]])")),                // no ticket
      reply(3, table(R"([[-1,"X",0.5,-7,null]])")),                  // a ticket below zero
      reply(3, table(R"([[1.0,"X",0.5,-7,null]])")),                 // a ticket with a fraction
      reply(3, table(R"([[1,"X","0.5",-7,null]])")),                 // a text for a number
      reply(3, table(R"([[1,"X",0.5,9223372036854775808,null]])")),  // magic past int64
      reply(3, table(R"([[1,"X",1e999,-7,null]])")),
      reply(3, table(R"([[1,"X",01,-7,null]])")),  // not JSON
      reply(3, table(R"([[1,"X",.5,-7,null]])")),
      reply(3, table(R"([[1,"X",0.5,-7,null],])")),
      reply(3, table(R"([[1,"X",0.5,-7,null]])")) + "x",
      reply(3, R"({"fields":["ticket","symbol"],"rows":[[1,"X"]],"more":1})"),
  };
  const bool quick[] = {true,  true,  true,  true,  true,  true,  true,  false, false,
                        false, false, false, false, false, false, false, false, false,
                        false, false, false, false, false, false, false, false};
  static_assert(std::size(cases_storage) == std::size(quick));
  for (std::size_t index = 0; index < std::size(quick); ++index) {
    const std::string& line = cases_storage[index];
    std::vector<Position> read;
    const bool taken = read_table_reply(line, 3, read);
    EXPECT_EQ(taken, quick[index]) << line;
    if (taken) {
      const auto expected = nlohmann_path<Position>(line);
      ASSERT_TRUE(expected.has_value()) << line;
      EXPECT_EQ(exact(read), exact(*expected)) << line;
    }
  }
}

}  // namespace
}  // namespace kelvoran_trading::terminal
