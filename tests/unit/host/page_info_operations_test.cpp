/*
 * Checks how errors reported by the page become output lines, how many of them are written, and
 * the page's operations over HTTP. interface_error_line() turns a text into one prefixed, escaped
 * line of bounded length, and InterfaceErrorReporter writes such lines to a stream within a budget
 * per time window. PageInfoBridgeTest puts the operations behind a real bridge, so a test can look
 * at both the HTTP reply and the stream that receives the reports.
 */
#include "host/page_info_operations.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <sstream>
#include <string>

#include "app/version.hpp"
#include "host/http_bridge.hpp"
#include "platform/utf8.hpp"
#include "support/manual_clock.hpp"
#include "support/temporary_folder.hpp"

namespace kelvoran_trading::host {
namespace {

using namespace std::string_literals;

struct LineCase {
  std::string name;
  std::string text;
  std::string expected;  // after the prefix
};

TEST(InterfaceErrorLine, EscapesWhatCouldBreakOrForgeTheLine) {
  // The s suffix keeps the bytes after a NUL, where a plain literal would end the string. Some
  // literals are split because a hex escape would take a following "b" as another digit. Doubling
  // the backslash keeps a typed \n distinct from an escaped line break. In the malformed case each
  // bad byte is escaped separately, and the "(" between them is kept.
  const LineCase cases[] = {
      {"plain", "TypeError: x is undefined", "TypeError: x is undefined"},
      {"line breaks and tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"backslash", "C:\\n", "C:\\\\n"},
      {"other C0 controls and DEL", "\x01\x1b[31m\x7f"s, "\\x01\\x1B[31m\\x7F"},
      {"NUL", "a\0b"s, "a\\x00b"},
      {"C1 control", "a\xc2\x9b" "b", "a\\u009Bb"},
      {"Unicode line separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
      {"French and other text kept", "R\xc3\xa9seau \xe2\x82\xac \xf0\x9f\x93\x88", "R\xc3\xa9seau \xe2\x82\xac \xf0\x9f\x93\x88"},
      {"malformed UTF-8 bytes", "a\xff\xc3(\x80", "a\\xFF\\xC3(\\x80"},
      {"empty", "", ""},
  };
  for (const LineCase& example : cases) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(interface_error_line(example.text), "Erreur de l'interface: " + example.expected);
  }
}

TEST(InterfaceErrorLine, KeepsATextThatFitsAndCutsALongerOneWithAMark) {
  // A text of exactly the limit is kept whole. One byte more and the mark replaces the last three
  // bytes, so the result is again as long as the limit.
  const std::string fits(INTERFACE_ERROR_TEXT_BYTES, 'a');
  EXPECT_EQ(interface_error_line(fits), "Erreur de l'interface: " + fits);

  EXPECT_EQ(interface_error_line(fits + "b"),
            "Erreur de l'interface: " + std::string(INTERFACE_ERROR_TEXT_BYTES - 3, 'a') + "...");
  // The size stays the same for a megabyte of input, as the limit bounds the text and the prefix
  // comes on top.
  EXPECT_EQ(interface_error_line(std::string(1 << 20, 'x')).size(),
            INTERFACE_ERROR_PREFIX.size() + INTERFACE_ERROR_TEXT_BYTES);
}

TEST(InterfaceErrorLine, NeverCutsInsideACharacterOrAnEscape) {
  struct CutCase {
    std::string name;
    std::string text;
    std::string kept;  // the text part before "..."
  };
  std::string accents;
  for (int index = 0; index < 300; ++index) accents += "\xc3\xa9";  // 2 bytes each
  // The limit applies to the escaped text. In the second case 495 letters and three line breaks
  // are 498 bytes, but 495 + 3 * 2 = 501 once escaped, over the limit of 500. In the third, 494 +
  // 4 = 498 passes the 497 bytes left before the mark, so not even the first escape is kept. In
  // the first, 1 + 248 * 2 = 497 fills the space exactly.
  const CutCase cases[] = {
      // 'a' then 2-byte characters: 497 bytes free before the mark, an odd number.
      {"two-byte characters", "a" + accents, "a" + accents.substr(0, 496)},
      // Escapes of 2 bytes from byte 495: "\n" fits at 497, the next would reach 499 + 3.
      {"escapes", std::string(495, 'a') + "\n\n\n", std::string(495, 'a') + "\\n"},
      // A 4-byte escape that would straddle the mark is left out whole.
      {"byte escapes", std::string(494, 'a') + "\x01\x01"s, std::string(494, 'a')},
  };
  for (const CutCase& example : cases) {
    SCOPED_TRACE(example.name);
    const std::string line = interface_error_line(example.text);
    EXPECT_EQ(line, "Erreur de l'interface: " + example.kept + "...");
    // Half of a two-byte character before the mark would make the line invalid UTF-8.
    EXPECT_TRUE(platform::is_valid_utf8(line));
    EXPECT_LE(line.size() - INTERFACE_ERROR_PREFIX.size(), INTERFACE_ERROR_TEXT_BYTES);
  }
}

TEST(InterfaceErrorReporter, WritesOneLinePerReportWithinItsBudgetPerWindow) {
  std::ostringstream output;
  auto clock = std::make_shared<testing::ManualClock>();
  // Two reports per window of 60 seconds.
  InterfaceErrorReporter reporter(output, clock, 2, 60.0);

  EXPECT_TRUE(reporter.report("un\ndeux"));
  EXPECT_TRUE(reporter.report("trois"));
  // Over budget: the report returns false and writes nothing, but it is counted.
  EXPECT_FALSE(reporter.report("quatre"));
  clock->advance(59.0);
  EXPECT_FALSE(reporter.report("cinq"));
  EXPECT_EQ(output.str(), "Erreur de l'interface: un\\ndeux\nErreur de l'interface: trois\n");

  // The clock now stands at exactly 60 seconds, which opens a new window. The two refused reports,
  // "quatre" and "cinq", are announced just before the first accepted one.
  clock->advance(1.0);
  EXPECT_TRUE(reporter.report("six"));
  EXPECT_EQ(output.str(),
            "Erreur de l'interface: un\\ndeux\nErreur de l'interface: trois\n"
            "Erreurs de l'interface non affichees: 2\nErreur de l'interface: six\n");
}

// The three operations through a real bridge, as the page calls them.
class PageInfoBridgeTest : public ::testing::Test {
 protected:
  PageInfoBridgeTest()
      : bridge(page_info_operations(errors, std::make_shared<testing::ManualClock>()), web.path()) {
    bridge.bind(0);
    bridge.start();
    client = std::make_unique<httplib::Client>("127.0.0.1", bridge.port());
  }
  ~PageInfoBridgeTest() override { bridge.stop(); }

  httplib::Result call(const std::string& operation, const std::string& body) {
    return client->Post(("/api/" + operation).c_str(), {{TOKEN_HEADER, bridge.token()}}, body,
                        "application/json");
  }

  // The stream and the folder must stay above the bridge: members are initialised in declaration
  // order and the bridge's initialiser uses both. Destruction runs the other way, so the stream
  // outlives the operations that write to it.
  std::ostringstream errors;
  testing::TemporaryFolder web;
  HttpBridge bridge;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(PageInfoBridgeTest, VersionIsTheProgramsOwn) {
  const auto reply = call("version", "[]");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"version":")" + std::string(app::APP_VERSION) + R"("})");
}

TEST_F(PageInfoBridgeTest, RiskSettingRulesFollowTheTableWithDefaultsAndBounds) {
  const auto reply = call("risk_setting_rules", "");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  // Declared with auto and not as a reference, so the settings are copied out of the temporary
  // parsed document.
  const auto settings = nlohmann::ordered_json::parse(reply->body).at("settings");
  // The same count and the same key at each index mean that the reply keeps the table's order.
  ASSERT_EQ(settings.size(), config::RISK_SETTING_COUNT);
  for (std::size_t index = 0; index < settings.size(); ++index)
    EXPECT_EQ(settings[index].at("key").get<std::string>(), config::risk_setting_rules()[index].key);

  const auto find = [&](const std::string& key) {
    // Returns the setting as text, so the comparisons also cover key order and number form: a
    // "whole" setting has the default 18 but the bounds 1.0 and 300.0. A missing key gives
    // "absent", which matches no expected text.
    for (const auto& setting : settings)
      if (setting.at("key") == key) return setting.dump();
    return std::string("absent");
  };
  EXPECT_EQ(find("partial_close_percent"),
            R"({"key":"partial_close_percent","kind":"number","default":50.0,"min":30.0,"max":50.0})");
  EXPECT_EQ(find("max_auto_watchlist"),
            R"({"key":"max_auto_watchlist","kind":"whole","default":18,"min":1.0,"max":300.0})");
  EXPECT_EQ(find("max_auto_positions"),
            R"({"key":"max_auto_positions","kind":"whole","default":1,"min":1.0,"max":1000000.0})");
  EXPECT_EQ(find("auto_disable_boom_crash"),
            R"({"key":"auto_disable_boom_crash","kind":"boolean","default":true})");
  EXPECT_EQ(find("spike_tick_protection_interval_seconds"),
            R"({"key":"spike_tick_protection_interval_seconds","kind":"number","default":0.1,"min":0.05,"max":0.5})");
}

TEST_F(PageInfoBridgeTest, AReportedErrorReachesTheOutputAsOneLine) {
  // In the raw literal \n is a JSON escape, so the operation receives a real line break, and the
  // stream shows it as a backslash and an n.
  auto reply = call("report_interface_error", R"(["RangeError: invalid language tag: C\n    at f"])");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"reported":true})");
  EXPECT_EQ(errors.str(), "Erreur de l'interface: RangeError: invalid language tag: C\\n    at f\n");

  // An object in place of the text is a bad request, and its content must not reach the output.
  reply = call("report_interface_error", R"([{"password": "secret"}])");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_EQ(errors.str().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace kelvoran_trading::host
