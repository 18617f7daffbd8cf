// The journal rows a story reads, as typed facts: each event's members are read through its own
// field list (journal_events.hpp), so the keys are named there only. A story tells what the files
// hold and never fails on a row: a member of an unexpected kind keeps its default.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "management/trade_story.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::management {
namespace {

using Json = nlohmann::ordered_json;

// The read_member overloads must all be declared above the templates that call them:
// argument-dependent lookup does not search this namespace for targets such as double or
// std::string.
void read_member(const Json& value, double& target) {
  if (value.is_number()) target = value.get<double>();
}
// Floats round to the nearest whole number, halves away from zero, so 2.5 gives 3. Text goes
// through std::stoll, whose exceptions for unreadable or out-of-range digits are swallowed so that
// the target keeps its value.
void read_member(const Json& value, std::int64_t& target) {
  if (value.is_number_integer()) {
    target = value.get<std::int64_t>();
  } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
    target = std::llround(value.get<double>());
  } else if (value.is_string()) {
    try {
      target = std::stoll(value.get<std::string>());
    } catch (...) {
    }
  }
}
void read_member(const Json& value, bool& target) {
  if (value.is_boolean()) target = value.get<bool>();
}
void read_member(const Json& value, std::string& target) {
  if (value.is_string()) target = value.get<std::string>();
}
// Items are appended to what the target holds, and those that are not text are dropped without
// rejecting the list.
void read_member(const Json& value, std::vector<std::string>& target) {
  if (!value.is_array()) return;
  for (const Json& item : value)
    if (item.is_string()) target.push_back(item.get<std::string>());
}
template <typename T>
void read_member(const Json& value, std::optional<T>& target) {
  if (value.is_null()) return;
  T read{};
  read_member(value, read);
  target = std::move(read);
}

// The event starts value-initialised, so a key missing from the row leaves its field at the
// default. `fields` hands over every key with its member, whose type picks the read_member
// overload.
template <typename Event>
Event read_event(const Json& row) {
  Event event{};
  fields(event, [&row](const char* key, auto& field) {
    const auto found = row.find(key);
    if (found != row.end()) read_member(*found, field);
  });
  return event;
}

// Walks the StoryRecord alternatives at compile time, one instantiation per index, and stops at
// the first whose NAME matches. An unknown name runs past the last index and gives nullopt.
template <std::size_t I = 0>
std::optional<StoryRecord> read_record(std::string_view name, const Json& row) {
  if constexpr (I < std::variant_size_v<StoryRecord>) {
    using Event = std::variant_alternative_t<I, StoryRecord>;
    if constexpr (std::is_same_v<Event, PlanSeverity>) {
      // The plan's invalidation is a nested record: only its severity is told.
      if (name == journal::ManagementPlan::NAME) {
        PlanSeverity severity;
        const auto invalidation = row.find("invalidation");
        if (invalidation != row.end() && invalidation->is_object())
          if (const auto found = invalidation->find("severity"); found != invalidation->end())
            read_member(*found, severity.severity);
        // The record is returned even when the invalidation or its severity is missing, with the
        // severity then at its default.
        return StoryRecord{std::move(severity)};
      }
    } else if (name == Event::NAME) {
      return StoryRecord{read_event<Event>(row)};
    }
    return read_record<I + 1>(name, row);
  } else {
    return std::nullopt;
  }
}

}  // namespace

// Facts keep the order of the rows, but null, non-object, undated or unknown rows are skipped, so
// a fact's index may differ from its row's.
std::vector<StoryFact> story_facts(std::span<const JournalRow> rows) {
  std::vector<StoryFact> facts;
  facts.reserve(rows.size());
  for (const JournalRow& row : rows) {
    if (!row || !row->is_object()) continue;
    const auto event = row->find("event");
    const auto timestamp = row->find("timestamp");
    if (event == row->end() || !event->is_string() || timestamp == row->end() || !timestamp->is_string())
      continue;
    const auto time = platform::parse_iso_time(timestamp->get_ref<const std::string&>());
    if (!time) continue;
    if (auto record = read_record(event->get_ref<const std::string&>(), *row))
      facts.push_back({time->utc(), std::move(*record)});
  }
  return facts;
}

}  // namespace kelvoran_trading::management
