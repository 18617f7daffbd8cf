/*
 * Turns an nlohmann value into text by walking it recursively and appending to one string.
 * `dump_json` starts a `JsonWriter` at depth 0; `write` picks the form for each value and calls
 * itself through `write_object` and `write_array` for nested ones. Numbers and strings are
 * formatted here, while nlohmann's own `dump` handles null and the strings that need escaping. If
 * a string is refused, the exception drops the partial text with it.
 */
#include "platform/json_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/format.hpp"

namespace kelvoran_trading::platform {

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run out
  // of room. `to_chars` writes no terminator; the end pointer gives the length.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// A template because `json` and `ordered_json` are distinct types; they share the `value_t`
// enumeration, so one switch serves both. The writer keeps a reference to the output string, which
// must outlive it.
template <class Json>
class JsonWriter {
 public:
  JsonWriter(JsonLayout layout, std::string& out) : layout_(layout), out_(out) {}

  // `depth` is the level of the value itself: its children are indented one level deeper and its
  // closing bracket returns to `depth`.
  void write(const Json& value, int depth) {
    switch (value.type()) {
      case nlohmann::json::value_t::object:
        write_object(value, depth);
        return;
      case nlohmann::json::value_t::array:
        write_array(value, depth);
        return;
      case nlohmann::json::value_t::number_float: {
        const double number = value.template get<double>();
        out_ += std::isfinite(number) ? format_shortest(number) : "null";
        return;
      }
      case nlohmann::json::value_t::string:
        append_json_string(out_, value.template get_ref<const typename Json::string_t&>());
        return;
      case nlohmann::json::value_t::number_integer:
        append_integer(out_, value.template get<std::int64_t>());
        return;
      // Kept apart from the signed case because values above 9223372036854775807 do not fit in an
      // `int64_t`.
      case nlohmann::json::value_t::number_unsigned:
        append_integer(out_, value.template get<std::uint64_t>());
        return;
      case nlohmann::json::value_t::boolean:
        out_ += value.template get<bool>() ? "true" : "false";
        return;
      default:
        // Null, and anything else nlohmann knows: its text is already the expected one.
        out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return;
    }
  }

 private:
  void write_object(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    // Keys come in the container's own order: insertion order for `ordered_json`, sorted for
    // `json`.
    for (auto item = value.begin(); item != value.end(); ++item) {
      separate(first, depth + 1);
      append_json_string(out_, item.key());
      out_ += layout_ == JsonLayout::INDENTED ? ": " : ":";
      write(item.value(), depth + 1);
    }
    close_line(depth);
    out_ += '}';
  }

  void write_array(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& element : value) {
      separate(first, depth + 1);
      write(element, depth + 1);
    }
    close_line(depth);
    out_ += ']';
  }

  // Puts the comma before each element but the first, so none trails the last one. When indented,
  // an element at depth 2 starts on a new line after four blanks.
  void separate(bool& first, int depth) {
    if (!first) out_ += ',';
    first = false;
    if (layout_ == JsonLayout::INDENTED) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
  }

  void close_line(int depth) {
    if (layout_ == JsonLayout::INDENTED) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
  }

  JsonLayout layout_;
  std::string& out_;
};

template <class Json>
std::string dump_any(const Json& value, JsonLayout layout) {
  std::string out;
  JsonWriter<Json>(layout, out).write(value, 0);
  return out;
}

}  // namespace

// Printable ASCII without a quote or a backslash is written as it is; anything else goes through
// nlohmann's escaping and its UTF-8 check. Scenario documents and link tables are written often,
// and nearly all of their keys and texts take the short path.
void append_json_string(std::string& out, std::string_view text, InvalidUtf8 invalid) {
  // Bytes of 0x80 and above leave the short path whether `char` is signed (negative, so below
  // 0x20) or unsigned (above 0x7e).
  for (const char c : text)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      // Nothing has been appended yet, so the whole text is redone here, quotes included: a"b
      // becomes "a\"b". In `fail` mode the exception comes before `out` changes.
      out += nlohmann::json(std::string(text))
                 .dump(-1, ' ', false,
                       invalid == InvalidUtf8::fail ? nlohmann::json::error_handler_t::strict
                                                    : nlohmann::json::error_handler_t::replace);
      return;
    }
  out += '"';
  out += text;
  out += '"';
}

std::string dump_json(const nlohmann::ordered_json& value, JsonLayout layout) { return dump_any(value, layout); }

std::string dump_json(const nlohmann::json& value, JsonLayout layout) { return dump_any(value, layout); }

}  // namespace kelvoran_trading::platform
