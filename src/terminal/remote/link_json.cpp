/*
 * Builds the tree of one line from the events of nlohmann's SAX parser, so that reading can stop
 * at the event that breaks a bound. `read_link_json` owns the result and lends it to the builder,
 * which writes the value, the fault and the member straight into it. Each callback's return value
 * steers the parser: false ends the reading at once. A tree left half built by a fault is replaced
 * by null before the result is returned.
 */
#include "terminal/remote/link_json.hpp"

#include <vector>

#include "terminal/remote/link_protocol.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using Json = nlohmann::json;

// nlohmann's tree building, with a bound on the depth and a record of where a parse error lay.
class BoundedTreeBuilder {
 public:
  explicit BoundedTreeBuilder(LinkJson& out) : out_(out) {}

  bool null() { return place(nullptr) != nullptr; }
  bool boolean(bool value) { return place(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return place(value) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value) != nullptr; }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return place(value) != nullptr; }
  bool string(Json::string_t& value) { return place(std::move(value)) != nullptr; }
  // JSON text has no binary values, but the SAX interface requires the callback.
  bool binary(Json::binary_t&) { return fail(LineFault::not_json); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& key) {
    // With one container open, the key belongs to the top-level object. In
    // {"args":{"price":1e400}} `member_` stays "args" when "price" arrives, because two are open
    // by then.
    if (open_.size() == 1) member_ = key;
    // A new key gets a null slot, a repeated one gets its old slot back, so the last value of a
    // duplicate key wins.
    member_slot_ = &open_.back()->get_ref<Json::object_t&>()[key];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
    // 406: a number out of range, the one failure that is not about the text's shape.
    constexpr int NUMBER_OVERFLOW = 406;
    if (error.id == NUMBER_OVERFLOW) out_.member = open_.empty() ? "" : member_;
    return fail(error.id == NUMBER_OVERFLOW ? LineFault::not_finite : LineFault::not_json);
  }

 private:
  template <typename Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      out_.value = Json(std::forward<Value>(value));
      return &out_.value;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      // Growing the array may move its elements, but none of them is open at this point: `open_`
      // holds only this array and the containers around it, so its pointers stay valid.
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *member_slot_ = Json(std::forward<Value>(value));
    return member_slot_;
  }
  bool open(Json::value_t kind) {
    // Checked before the container is created: with the limit at 32, the 32nd level opens and the
    // 33rd stops the reading.
    if (open_.size() >= MAX_NESTING_DEPTH) return fail(LineFault::too_deep);
    open_.push_back(place(kind));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool fail(LineFault fault) {
    out_.fault = fault;
    return false;
  }

  LinkJson& out_;
  // The containers still open, outermost first; each points into `out_.value`, so the result must
  // not be moved or copied over while the parser runs.
  std::vector<Json*> open_;
  Json* member_slot_ = nullptr;
  std::string member_;
};

}  // namespace

LinkJson read_link_json(std::string_view line) {
  LinkJson read;
  BoundedTreeBuilder builder(read);
  // A failed parse that recorded no fault still counts as one, so the caller never takes it for a
  // document.
  if (!Json::sax_parse(line, &builder) && read.fault == LineFault::none) read.fault = LineFault::not_json;
  if (read.fault != LineFault::none) read.value = nullptr;
  return read;
}

}  // namespace kelvoran_trading::terminal::remote
