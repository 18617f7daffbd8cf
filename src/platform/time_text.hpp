// Instants and their ISO 8601 texts.
//
// A `Timestamp` is a reading as it was given: a wall time plus the UTC offset it carried, or no
// offset at all ("carries no time zone"). Code that needs an instant asks `utc()` and decides itself
// what a zone-less reading means (refused by candle normalisation, taken as UTC by the scenario
// records). Inside the program every instant is a `UtcTime`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace kelvoran_trading::platform {

struct Timestamp {
  UtcTime wall;                                  // the reading, as if it were UTC
  std::optional<std::chrono::seconds> utc_offset;  // absent: the reading carries no time zone

  static Timestamp in_utc(UtcTime time) { return {time, std::chrono::seconds{0}}; }
  bool has_zone() const { return utc_offset.has_value(); }
  // The instant in UTC; a zone-less reading is returned as it stands.
  UtcTime utc() const { return utc_offset ? wall - *utc_offset : wall; }
  bool operator==(const Timestamp&) const = default;
};

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.ffffff]]" (a space may stand for "T"), optionally
// followed by "Z" or "+HH:MM" / "-HH:MM" / "+HHMM". Absent when the text is not such a time.
std::optional<Timestamp> parse_iso_time(std::string_view text);

// "2026-12-16T07:45:12.123456Z"; the fraction only when it is not zero.
std::string format_iso_z(UtcTime time);
// "2026-12-16T07:45:12.123456+00:00"; the fraction only when it is not zero.
std::string format_iso_offset(UtcTime time);

}  // namespace kelvoran_trading::platform
