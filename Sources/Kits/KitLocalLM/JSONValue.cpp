/*
 * Turns JSON text into the ordered value and back. Parsing feeds the library's events to a builder
 * that keeps a stack of open containers: a finished value goes into the container on top, or
 * becomes the result when none is open. Writing walks the value recursively, appends to one string
 * and gives up as a whole when a number has no JSON form. Object members sit in a list searched
 * from the front, so their order is that of first insertion.
 */
#include "KitLocalLM/JSONValue.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo::kit_local_lm {

namespace {

// Counts containers open at once: the 512th still opens and the 513th ends the parse. It also
// bounds how deep write recurses on a parsed value.
constexpr int kMaxDepth = 512;

// Builds the value while the parser reads, so that member order is the text's and nothing deeper
// than the limit is ever built.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(JSONValue()); }
  bool boolean(bool value) override { return add(JSONValue(value)); }
  bool number_integer(number_integer_t value) override { return add(JSONValue(static_cast<std::int64_t>(value))); }
  bool number_unsigned(number_unsigned_t value) override {
    // 9223372036854775807 stays an integer; 9223372036854775808 becomes a double, rounded where it
    // has too many digits, since a signed cast would make it negative.
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) return add(JSONValue(static_cast<double>(value)));
    return add(JSONValue(static_cast<std::int64_t>(value)));
  }
  bool number_float(number_float_t value, const string_t&) override { return add(JSONValue(value)); }
  bool string(string_t& value) override { return add(JSONValue(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Frame{true, {}, {}, {}}); }
  bool key(string_t& value) override {
    // Kept in the object's own frame until the value is complete, so keys of a nested object do
    // not overwrite it.
    stack_.back().key = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Frame{false, {}, {}, {}}); }
  bool end_array() override { return close(); }
  // Returning false makes sax_parse return false, so malformed text ends as nullopt and not as an
  // exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<JSONValue> result;

 private:
  struct Frame {
    bool isObject;
    JSONObject object;
    JSONValue::Array array;
    std::string key;
  };

  bool open(Frame frame) {
    if (static_cast<int>(stack_.size()) >= kMaxDepth) return false;
    stack_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    // The frame leaves the stack before add runs, so that the finished container lands in its
    // parent. For {"a":[1]} the array is popped first and then set under "a" in the object below
    // it.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return frame.isObject ? add(JSONValue(std::move(frame.object))) : add(JSONValue(std::move(frame.array)));
  }
  bool add(JSONValue value) {
    if (stack_.empty()) {
      result = std::move(value);
      return true;
    }
    Frame& top = stack_.back();
    if (top.isObject) {
      // A repeated key replaces the value and keeps the first position: {"a":1,"b":2,"a":3} gives
      // a = 3, then b = 2.
      top.object.set(std::move(top.key), std::move(value));
    } else {
      top.array.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Frame> stack_;
};

// On false, out keeps the part written so far; compactText drops it.
bool write(const JSONValue& value, std::string& out) {
  switch (value.kind()) {
    case JSONValue::Kind::null:
      out += "null";
      return true;
    case JSONValue::Kind::boolean:
      out += *value.asBool() ? "true" : "false";
      return true;
    case JSONValue::Kind::integer:
      out += std::to_string(*value.asInt());
      return true;
    case JSONValue::Kind::number: {
      const double number = *value.asDouble();
      // NaN and the infinities have no JSON form, and the library would print them as null.
      if (!std::isfinite(number)) return false;
      out += nlohmann::json(number).dump();
      return true;
    }
    case JSONValue::Kind::string:
      // Invalid UTF-8 is written as the replacement character; the library's default handler would
      // throw.
      out += nlohmann::json(*value.asString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return true;
    case JSONValue::Kind::array: {
      out += '[';
      bool first = true;
      for (const JSONValue& element : *value.asArray()) {
        if (!first) out += ',';
        first = false;
        if (!write(element, out)) return false;
      }
      out += ']';
      return true;
    }
    case JSONValue::Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : *value.asObject()) {
        if (!first) out += ',';
        first = false;
        out += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ':';
        if (!write(member, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

JSONObject::JSONObject(std::initializer_list<Member> members) {
  for (const Member& member : members) set(member.first, member.second);
}

const JSONValue* JSONObject::find(std::string_view key) const {
  for (const Member& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

void JSONObject::set(std::string key, JSONValue value) {
  for (Member& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
}

bool operator==(const JSONObject& a, const JSONObject& b) { return a.members_ == b.members_; }

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
  Builder builder;
  // The last argument is strict mode: anything but white space after the value, as in "1 2", fails
  // the parse.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true)) {
    return std::nullopt;
  }
  return std::move(builder.result);
}

std::optional<std::string> JSONValue::compactText() const {
  std::string out;
  if (!write(*this, out)) return std::nullopt;
  return out;
}

}  // namespace kivo::kit_local_lm
