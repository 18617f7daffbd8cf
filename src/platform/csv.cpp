#include "platform/csv.hpp"

#include <cstddef>

namespace kelvoran_trading::platform {

namespace {

// Walks the text once; `position` always points at the next unread character.
class CsvScanner {
 public:
  CsvScanner(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  std::vector<CsvRecord> records() {
    std::vector<CsvRecord> result;
    while (position_ < text_.size()) result.push_back(record());
    return result;
  }

 private:
  bool at_line_end() const { return text_[position_] == '\n' || text_[position_] == '\r'; }

  void skip_line_end() {
    if (text_[position_] == '\r' && position_ + 1 < text_.size() && text_[position_ + 1] == '\n')
      ++position_;
    ++position_;
  }

  // One record, consuming its line end. An empty line gives no field at all.
  CsvRecord record() {
    CsvRecord fields;
    if (at_line_end()) {
      skip_line_end();
      return fields;
    }
    while (true) {
      fields.push_back(field());
      if (position_ >= text_.size()) break;
      if (at_line_end()) {
        skip_line_end();
        break;
      }
      ++position_;  // the delimiter
      if (position_ >= text_.size()) {
        fields.emplace_back();  // a delimiter ending the text opens one last empty field
        break;
      }
    }
    return fields;
  }

  // One field; stops at the delimiter or the line end that follows it, without consuming it.
  std::string field() {
    std::string value;
    if (text_[position_] == '"') {
      ++position_;
      quoted_part(value);
    }
    while (position_ < text_.size() && text_[position_] != delimiter_ && !at_line_end())
      value.push_back(text_[position_++]);
    return value;
  }

  void quoted_part(std::string& value) {
    while (position_ < text_.size()) {
      const char character = text_[position_++];
      if (character != '"') {
        value.push_back(character);
        continue;
      }
      if (position_ < text_.size() && text_[position_] == '"') {
        value.push_back('"');
        ++position_;
        continue;
      }
      return;  // the closing quote
    }
  }

  std::string_view text_;
  char delimiter_;
  std::size_t position_ = 0;
};

}  // namespace

std::vector<CsvRecord> parse_csv(std::string_view text, char delimiter) {
  return CsvScanner(text, delimiter).records();
}

}  // namespace kelvoran_trading::platform
