/*
 * Turns state file text into a StateTable and back. Reading is a state machine driven by the
 * parser's callbacks: where_ says what may come next, and a callback that returns false ends the
 * parse, so one bad record loses the whole table. Values collect in a scratch record, which enters
 * the table when it closes with all ten fields seen. Writing builds the text by hand in the same
 * field order, so kKeys, the switch in assign and the writer must change together.
 */
#include "window_state/state_format.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/json.hpp"

namespace bc {
namespace {

// A name's position here is the field number used by seen_, assign and array records, so
// reordering the list changes what an array such as [800, 600, ...] means.
constexpr std::array<const char*, 10> kKeys = {"width",     "height",    "x",         "y",
                                               "prev_x",    "prev_y",    "maximized", "visible",
                                               "decorated", "fullscreen"};

std::optional<std::size_t> key_index(const std::string& key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (key == kKeys[i]) return i;
  }
  return std::nullopt;
}

// Builds the table while the parser walks the text, so that a key repeated inside a record is
// caught (a DOM parser would silently keep the last one) and unknown values are never stored.
class TableReader : public nlohmann::json_sax<Json> {
 public:
  StateTable table;

  // null, floats and strings become kOther, which no field accepts but an unknown key does:
  // "width": 800.0 rejects the file, "note": 800.0 does not.
  bool null() override { return scalar(Value{}); }
  bool boolean(bool value) override { return scalar(Value{Value::kBool, value, 0, 0}); }
  bool number_integer(number_integer_t value) override {
    return scalar(Value{Value::kInteger, false, value, 0});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(Value{Value::kUnsigned, false, 0, value});
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value{}); }
  bool string(string_t&) override { return scalar(Value{}); }
  bool binary(binary_t&) override { return scalar(Value{}); }

  // Outside skipped content an object may stand in three places: at the top level, as a record
  // under a label, and as the value of an unknown key.
  bool start_object(std::size_t) override {
    if (skip_depth_ > 0) return enter_skipped();
    switch (where_) {
      case Where::kStart:
        where_ = Where::kTable;
        return true;
      case Where::kRecordValue:
        return begin_skip();
      case Where::kTable:
        return begin_record(false);
      default:
        return false;
    }
  }

  bool start_array(std::size_t) override {
    if (skip_depth_ > 0) return enter_skipped();
    if (where_ == Where::kTable) return begin_record(true);
    if (where_ == Where::kRecordValue) return begin_skip();
    return false;
  }

  bool key(string_t& key) override {
    if (skip_depth_ > 0) return true;
    if (where_ == Where::kTable) {
      label_ = key;
      return true;
    }
    if (where_ != Where::kRecordValue) return false;
    field_ = key_index(key);
    if (field_ && seen_[*field_]) return false;  // the same key twice in one record
    // An unknown name arms the skip, and the value that follows, scalar or container, uses it up.
    // A known name leaves it off, so "x": [1] fails in begin_skip.
    pending_skip_ = !field_;
    return true;
  }

  bool end_object() override {
    if (skip_depth_ > 0) return end_skipped();
    if (where_ == Where::kRecordValue && !in_array_) return end_record();
    if (where_ == Where::kTable) {
      where_ = Where::kDone;
      return true;
    }
    return false;
  }

  bool end_array() override {
    if (skip_depth_ > 0) return end_skipped();
    if (where_ == Where::kRecordValue && in_array_) return end_record();
    return false;
  }

  // The parser's own message is dropped; read_table reports one general error for syntax faults
  // and for refused values alike.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Where { kStart, kTable, kRecordValue, kDone };

  struct Value {
    enum Kind { kOther, kBool, kInteger, kUnsigned } kind = kOther;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
  };

  // Clears what the previous record left behind; stale marks in seen_ would make the next record's
  // keys look like duplicates.
  bool begin_record(bool as_array) {
    where_ = Where::kRecordValue;
    in_array_ = as_array;
    record_ = WindowRecord{};
    seen_.fill(false);
    field_.reset();
    pending_skip_ = false;
    next_ = 0;
    return true;
  }

  bool end_record() {
    // An array of nine values leaves seen_[9] false and fails here; an eleventh value has already
    // failed in scalar.
    for (bool seen : seen_) {
      if (!seen) return false;
    }
    table[label_] = record_;  // a repeated label: the later record wins
    where_ = Where::kTable;
    return true;
  }

  // Only the value of an unknown key may be a container; it is passed over whole.
  bool begin_skip() {
    if (in_array_ || !pending_skip_) return false;
    pending_skip_ = false;
    // The depth counts open containers within the skipped value: for "extra": {"a": [1]} it runs
    // 1, 2, 1, 0, and at 0 the record resumes.
    skip_depth_ = 1;
    return true;
  }

  // Unknown values are passed over without being kept, yet a file nested without end is no
  // state file this program wrote.
  bool enter_skipped() {
    ++skip_depth_;
    return static_cast<std::size_t>(skip_depth_) <= kMaxJsonDepth;
  }

  bool end_skipped() {
    --skip_depth_;
    return true;
  }

  bool scalar(const Value& value) {
    if (skip_depth_ > 0) return true;
    if (where_ != Where::kRecordValue) return false;
    // Array values carry no key, so their position picks the field.
    if (in_array_) {
      if (next_ >= kKeys.size()) return false;
      field_ = next_++;
    } else if (pending_skip_) {
      pending_skip_ = false;
      return true;
    }
    // field_ is set on this path: by the array branch just above, or by key() for a known name.
    const std::size_t index = *field_;
    field_.reset();
    seen_[index] = true;
    return assign(index, value);
  }

  bool assign(std::size_t index, const Value& value) {
    switch (index) {
      case 0:
        return as_unsigned(value, record_.width);
      case 1:
        return as_unsigned(value, record_.height);
      case 2:
        return as_signed(value, record_.x);
      case 3:
        return as_signed(value, record_.y);
      case 4:
        return as_signed(value, record_.prev_x);
      case 5:
        return as_signed(value, record_.prev_y);
      case 6:
        return as_bool(value, record_.maximized);
      case 7:
        return as_bool(value, record_.visible);
      case 8:
        return as_bool(value, record_.decorated);
      default:
        return as_bool(value, record_.fullscreen);
    }
  }

  // The parser reports an integer without a minus sign as unsigned, so a kInteger value was
  // written with one and is refused instead of wrapping. The largest value accepted is 4294967295.
  static bool as_unsigned(const Value& value, std::uint32_t& out) {
    if (value.kind != Value::kUnsigned) return false;
    if (value.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(value.unsigned_integer);
    return true;
  }

  // Coordinates without a minus sign arrive as kUnsigned and the others as kInteger, so both kinds
  // are taken. 3000000000 fails the unsigned bound, before any cast; -2147483649 fails the range
  // check below.
  static bool as_signed(const Value& value, std::int32_t& out) {
    std::int64_t wide = 0;
    if (value.kind == Value::kInteger) {
      wide = value.integer;
    } else if (value.kind == Value::kUnsigned &&
               value.unsigned_integer <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      wide = static_cast<std::int64_t>(value.unsigned_integer);
    } else {
      return false;
    }
    if (wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    out = static_cast<std::int32_t>(wide);
    return true;
  }

  static bool as_bool(const Value& value, bool& out) {
    if (value.kind != Value::kBool) return false;
    out = value.boolean;
    return true;
  }

  Where where_ = Where::kStart;
  std::string label_;
  WindowRecord record_;
  // Indexed like kKeys, so the two sizes must stay equal.
  std::array<bool, 10> seen_{};
  std::optional<std::size_t> field_;
  bool in_array_ = false;
  bool pending_skip_ = false;
  std::size_t next_ = 0;
  // Above zero while inside an unknown key's container; the callbacks then leave the record alone.
  int skip_depth_ = 0;
};

// Serves both overloads. A failed parse may leave finished records in reader.table; they are
// discarded with the reader.
template <typename Input>
Result<StateTable> read_table(Input&& input) {
  TableReader reader;
  // Strict: anything but whitespace after the top-level value is a fault.
  if (!Json::sax_parse(std::forward<Input>(input), &reader)) {
    return Error{"invalid window state file"};
  }
  // A member is not moved implicitly on return; without std::move the map would be copied.
  return std::move(reader.table);
}

// Both key and value go in unescaped, so callers pass plain names and finished JSON literals.
void append_field(std::string& out, const char* key, const std::string& value, bool last) {
  out += "    \"";
  out += key;
  out += "\": ";
  out += value;
  out += last ? "\n" : ",\n";
}

const char* text_of(bool value) {
  return value ? "true" : "false";
}

}  // namespace

Result<StateTable> parse_state_table(std::string_view text) {
  return read_table(text);
}

Result<StateTable> parse_state_table(std::FILE* stream) {
  return read_table(stream);
}

// Labels come out in map order, so equal tables give identical text.
std::string serialize_state_table(const StateTable& table) {
  if (table.empty()) return "{}";
  std::string out = "{\n";
  std::size_t remaining = table.size();
  for (const auto& [label, record] : table) {
    out += "  " + json_string_literal(label) + ": {\n";
    append_field(out, "width", std::to_string(record.width), false);
    append_field(out, "height", std::to_string(record.height), false);
    append_field(out, "x", std::to_string(record.x), false);
    append_field(out, "y", std::to_string(record.y), false);
    append_field(out, "prev_x", std::to_string(record.prev_x), false);
    append_field(out, "prev_y", std::to_string(record.prev_y), false);
    append_field(out, "maximized", text_of(record.maximized), false);
    append_field(out, "visible", text_of(record.visible), false);
    append_field(out, "decorated", text_of(record.decorated), false);
    append_field(out, "fullscreen", text_of(record.fullscreen), true);
    // Counts down to leave the comma off the last block: with two labels the first leaves 1 and
    // gets one, the second leaves 0 and does not.
    out += --remaining > 0 ? "  },\n" : "  }\n";
  }
  out += "}";
  return out;
}

}  // namespace bc
