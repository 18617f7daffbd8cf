// The link's shared rules: which terminal paths are links, the token file (private, refused when
// others may read it), the constant-time comparison, the bounded reading of a line, and the records
// as they cross the link: every field back as it went, absent fields absent, malformed records
// refused whole, unknown keys refused in requests and ignored in replies.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/temporary_folder.hpp"
#include "terminal/remote/link_json.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"

namespace kelvoran_trading::terminal::remote {
namespace {

using Json = nlohmann::json;

// Malformed text gives an absent address, never a throw or a partial result, so a caller tests one
// optional before using host or port.
TEST(LinkProtocol, LinkPathsAndTheirAddresses) {
  struct Case {
    const char* path;
    std::optional<std::pair<std::string, std::uint16_t>> address;
  };
  // A missing port falls back to 18812, as for windows-box, while a colon with nothing after it is
  // refused. 65536 is one past the largest 16-bit port and 12ab must not be read as 12. An IPv6
  // host needs its brackets, which are stripped from the result: without them, ::1:5 does not say
  // where the host ends. The scheme is matched with its case.
  const Case cases[] = {
      {"mt5-link://127.0.0.1:18812", std::pair{"127.0.0.1", 18812}},
      {"mt5-link://localhost:9000/", std::pair{"localhost", 9000}},
      {"mt5-link://windows-box", std::pair{"windows-box", 18812}},
      {"mt5-link://[::1]:18813", std::pair{"::1", 18813}},
      {"mt5-link://", std::nullopt},
      {"mt5-link://host:", std::nullopt},
      {"mt5-link://host:0", std::nullopt},
      {"mt5-link://host:65536", std::nullopt},
      {"mt5-link://host:12ab", std::nullopt},
      {"mt5-link://ho st:1", std::nullopt},
      {"mt5-link://::1:5", std::nullopt},
      {"MT5-LINK://host:1", std::nullopt},
      {"C:\\MT5\\terminal64.exe", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    const auto address = parse_link_path(path);
    // Must be an ASSERT: the lines below dereference expected, which holds a value only if both
    // sides agree.
    ASSERT_EQ(address.has_value(), expected.has_value()) << path;
    if (address) {
      EXPECT_EQ(address->host, expected->first) << path;
      EXPECT_EQ(address->port, expected->second) << path;
    }
  }
  // Only the prefix decides here, so a link path may still have no address: this same text is
  // refused by parse_link_path above.
  EXPECT_TRUE(is_link_path("mt5-link://"));
  EXPECT_FALSE(is_link_path("simulator"));
}

TEST(LinkProtocol, TokenFileIsPrivateAndRefusedWhenOthersMayReadIt) {
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "sub" / "mt5-link.token";
  EXPECT_EQ(read_link_token(file).problem, "jeton du lien MT5 introuvable: " + file.string());

  // The folder "sub" does not exist yet, so the write has to create it; the blanks and newline
  // around the token are trimmed before it is stored.
  write_link_token("  un-jeton-secret \n", file);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving the permissions alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(read_link_token(file).token, "un-jeton-secret");

  ::chmod(file.c_str(), 0640);
  // 0640 adds only read access for the group, and that is enough to refuse. The message must give
  // the remedy without quoting the token, since problems end up in front of users and in logs.
  const TokenRead open = read_link_token(file);
  EXPECT_FALSE(open.token);
  EXPECT_EQ(open.problem.find("un-jeton-secret"), std::string::npos);
  EXPECT_NE(open.problem.find("chmod 600"), std::string::npos);

  // Blanks alone trim to nothing, and a blank or control character inside the text is refused
  // rather than removed.
  for (const char* bad : {"", "   ", "deux mots", "fin\x01"}) {
    EXPECT_THROW(write_link_token(bad, file), std::invalid_argument) << bad;
  }
}

TEST(LinkProtocol, TokensEqualOnlyWhenIdentical) {
  EXPECT_TRUE(tokens_equal("abc", "abc"));
  EXPECT_FALSE(tokens_equal("abc", "abd"));
  // A matching prefix is not enough: the lengths count too.
  EXPECT_FALSE(tokens_equal("ab", "abc"));
  EXPECT_FALSE(tokens_equal("", "abc"));
  EXPECT_NE(new_link_token(), new_link_token());
  EXPECT_EQ(new_link_token().size(), 64u);
}

TEST(LinkJson, DeepNestingAndNumbersOutOfRangeStopTheReadingAndSayWhere) {
  // Gives depth arrays one inside the other, so nested(3) is [[[]]].
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string line;
    LineFault fault;
    std::string member;
  };
  // Objects and arrays count alike: one object around MAX_NESTING_DEPTH - 1 arrays just fits, two
  // are one level too many. Brackets inside a string do not count. 1e400 is valid JSON but exceeds
  // the largest double, about 1.8e308; the member reported is the top-level key, so a bad volume
  // deep in the request is reported as "args", and a bare number has none.
  const Case cases[] = {
      {nested(MAX_NESTING_DEPTH), LineFault::none, ""},
      {nested(MAX_NESTING_DEPTH + 1), LineFault::too_deep, ""},
      {R"({"a":)" + nested(MAX_NESTING_DEPTH - 1) + "}", LineFault::none, ""},
      {R"({"a":{"b":)" + nested(MAX_NESTING_DEPTH - 1) + "}}", LineFault::too_deep, ""},
      {std::string(150000, '[') + std::string(150000, ']'), LineFault::too_deep, ""},
      {R"({"id":1,"op":"hello","args":{"token":"[[[[{{{{"}})", LineFault::none, ""},
      {R"({"id":1e400,"op":"account_info"})", LineFault::not_finite, "id"},
      {R"({"args":{"request":{"volume":-1e400}},"id":1})", LineFault::not_finite, "args"},
      {"1e400", LineFault::not_finite, ""},
      {R"({"id":1,"op":"x",})", LineFault::not_json, ""},
      {"NaN", LineFault::not_json, ""},
      {"", LineFault::not_json, ""},
  };
  // Messages show 60 characters at most, as one of the lines is 300000 long.
  for (const auto& [line, fault, member] : cases) {
    const LinkJson read = read_link_json(line);
    EXPECT_EQ(read.fault, fault) << line.substr(0, 60);
    EXPECT_EQ(read.member, member) << line.substr(0, 60);
    if (fault == LineFault::none) {
      EXPECT_EQ(read.value, Json::parse(line)) << line.substr(0, 60);
    } else {
      EXPECT_TRUE(read.value.is_null()) << line.substr(0, 60);
    }
  }
}

TEST(LinkRecords, EveryFieldCrossesAsItWentAndAbsentStaysAbsent) {
  Position position;
  // The largest unsigned 64-bit value: a passage through a double or a signed integer would change
  // it.
  position.ticket = 18446744073709551615ULL;
  position.symbol = "Volatility 75 (1s) Index";
  position.type = POSITION_TYPE_SELL;
  position.magic = -1;
  position.volume = 0.1;
  // Zero is a value that was set, and must not be confused with the absent tp.
  position.sl = 0.0;
  position.time_msc = 1767614400123;
  position.comment = "été";
  const Json sent = position;
  EXPECT_FALSE(sent.contains("tp"));
  EXPECT_FALSE(sent.contains("identifier"));
  const auto back = Json::parse(sent.dump()).get<Position>();
  EXPECT_EQ(Json(back), sent);
  EXPECT_EQ(back.ticket, position.ticket);
  EXPECT_FALSE(back.tp.has_value());
  EXPECT_EQ(back.sl, 0.0);

  TradeRequest request;
  request.action = TRADE_ACTION_SLTP;
  request.symbol = "EURUSD";
  request.sl = 1.1;
  request.position = 77;
  EXPECT_EQ(Json(request), Json::parse(R"({"action":6,"symbol":"EURUSD","sl":1.1,"position":77})"));

  InitializeRequest initialize;
  initialize.path = "mt5-link://127.0.0.1:1";
  initialize.login = 5;
  initialize.timeout_ms = 8000;
  // The path stays on this side, as it only says where the link is; timeout_ms crosses under the
  // key "timeout".
  EXPECT_EQ(Json(initialize), Json::parse(R"({"login":5,"timeout":8000})"));

  EXPECT_EQ(Json(TerminalError{-6, "Authorization failed"}), Json::parse(R"([-6,"Authorization failed"])"));
  Tick tick;
  // JSON has no NaN: it is written as null, and null reads back as absent.
  tick.bid = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Json(tick).dump(), R"({"bid":null})");
  EXPECT_FALSE(Json::parse(Json(tick).dump()).get<Tick>().bid.has_value());
}

TEST(LinkRecords, MalformedRecordsAreRefusedWhole) {
  // The last number, 3000000000, is whole but exceeds the 32-bit maximum of 2147483647, so it must
  // be refused rather than wrapped.
  const char* positions[] = {
      R"({"symbol":"X"})",                         // no ticket
      R"({"ticket":-5,"symbol":"X"})",             // a ticket is never negative
      R"({"ticket":1.5,"symbol":"X"})",            // nor fractional
      R"({"ticket":1,"symbol":3})",                // a name is a text
      R"({"ticket":1,"symbol":"X","sl":"1.1"})",   // a price is a number
      R"({"ticket":1,"symbol":"X","type":true})",  // a kind is a whole number
      R"({"ticket":1,"symbol":"X","type":3000000000})",
      R"([1,"X"])",
  };
  for (const char* text : positions) {
    EXPECT_THROW(Json::parse(text).get<Position>(), LinkFormatError) << text;
  }
  EXPECT_THROW(Json::parse(R"({"trade_allowed":1})").get<TerminalInfo>(), LinkFormatError);
  EXPECT_THROW(Json::parse(R"([1])").get<TerminalError>(), LinkFormatError);
  // A number that is not finite is no price.
  EXPECT_THROW(Json({{"ticket", 1}, {"symbol", "X"}, {"sl", HUGE_VAL}}).get<Position>(), LinkFormatError);
  // A reply's unknown keys are ignored, so that a newer link still serves an older program...
  const auto lenient = Json::parse(R"({"ticket":1,"symbol":"X","sl":null,"unknown":[1]})").get<Position>();
  EXPECT_FALSE(lenient.sl.has_value());
  // ...but a request's are refused: a misspelt stop would be an order without one.
  EXPECT_THROW(Json::parse(R"({"action":1,"symbol":"X","stop_loss":1.1})").get<TradeRequest>(),
               LinkFormatError);
  // Built in memory because the parser would itself reject an overflowing number before the
  // record's own check ran.
  EXPECT_THROW(Json({{"action", 1}, {"symbol", "X"}, {"volume", -HUGE_VAL}}).get<TradeRequest>(),
               LinkFormatError);
  // A path counts as an unknown key here, so a request cannot name the program to open at the
  // other end.
  EXPECT_THROW(Json::parse(R"({"login":1,"path":"C:/mt5/terminal64.exe"})").get<InitializeRequest>(),
               LinkFormatError);
  // Were the misspelt key ignored, the filter would lose its ticket and match more than was asked.
  EXPECT_THROW(Json::parse(R"({"tiket":1})").get<PositionFilter>(), LinkFormatError);
  // Null under a known key means absent, even in a request.
  EXPECT_EQ(Json::parse(R"({"action":1,"symbol":"X","sl":null})").get<TradeRequest>().sl, std::nullopt);
}

TEST(LinkRecords, ListsTravelAsTablesWhoseColumnsAreMatchedByName) {
  RateRow first;
  first.time = 60;
  first.close = 1.5;
  RateRow second;
  second.time = 120;
  second.open = 2.0;
  const Json table = to_table(std::vector<RateRow>{first, second});
  // The header names all eight fields though each record sets only two; unset cells travel as
  // null.
  EXPECT_EQ(table["fields"].size(), 8u);
  const auto back = answer_from_json<std::vector<RateRow>>(Json::parse(table.dump()));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(Json(back[0]), Json(first));
  EXPECT_EQ(Json(back[1]), Json(second));

  // Another end may order, add or leave out columns.
  const auto positions = answer_from_json<std::vector<Position>>(Json::parse(
      R"({"fields":["extra","sl","symbol","ticket"],"rows":[[[1],1.25,"EURUSD",9],[null,null,"X",10]]})"));
  // The "extra" column is skipped even when its cell is an array, and volume, which has no column,
  // stays absent.
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0].ticket, 9u);
  EXPECT_EQ(positions[0].sl, 1.25);
  EXPECT_FALSE(positions[1].sl.has_value());
  EXPECT_FALSE(positions[0].volume.has_value());

  // One bad row refuses the whole table: in the fourth text the first row is good, but the second
  // has a null ticket.
  const char* malformed[] = {
      R"([{"ticket":1,"symbol":"X"}])",                  // a list of objects is not a table
      R"({"fields":["ticket","symbol"],"rows":[[1]]})",  // a short row
      R"({"fields":["symbol"],"rows":[["X"]]})",         // no ticket column
      R"({"fields":["ticket","symbol"],"rows":[[1,"X"],[null,"Y"]]})",
      R"({"fields":["ticket","symbol"],"rows":{"a":1}})",
  };
  for (const char* text : malformed) {
    EXPECT_THROW(answer_from_json<std::vector<Position>>(Json::parse(text)), LinkFormatError) << text;
  }
}

}  // namespace
}  // namespace kelvoran_trading::terminal::remote
