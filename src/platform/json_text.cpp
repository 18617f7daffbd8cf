#include "platform/json_text.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/format.hpp"

namespace kelvoran_trading::platform {

namespace {

template <class Json>
class JsonWriter {
 public:
  JsonWriter(JsonLayout layout, std::string& out) : layout_(layout), out_(out) {}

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
      default:
        // Strings, integers, booleans and null: nlohmann's text is already the expected one.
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
    for (auto item = value.begin(); item != value.end(); ++item) {
      separate(first, depth + 1);
      out_ += Json(item.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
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

std::string dump_json(const nlohmann::ordered_json& value, JsonLayout layout) { return dump_any(value, layout); }

std::string dump_json(const nlohmann::json& value, JsonLayout layout) { return dump_any(value, layout); }

}  // namespace kelvoran_trading::platform
