/*
 * Gives templates their built-in functions, methods, tests and filters, along with the arithmetic,
 * ordering, printing and JSON that these share, following Python's behaviour in most details.
 * Global functions are found by name and wrapped as callables; a method is first looked up as an
 * attribute, which yields a bound callable that comes back through callMethod when called. Filters
 * such as map and select call applyFilter and applyTest again for each item. Mistakes in a
 * template surface as TemplateError, mostly with the line. Work and memory are held down by
 * charging loop iterations and checking string sizes against the interpreter's limits as results
 * grow.
 */
#include "KitLocalLMTemplate/Builtins.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "KitLocalLMTemplate/Interpreter.hpp"
#include "KitLocalLMTemplate/TemplateError.hpp"
#include "KitLocalLMTemplate/TextOps.hpp"

namespace kivo::kit_local_lm_template::detail {

namespace {

// Bounds the recursion of dumpJsonValue, and with it the use of the stack. The outermost value is
// at depth 0, so one at depth 512 is still written and one at 513 throws.
constexpr std::size_t maxJsonDepth = 512;

// ---- globals ----

class BuiltinFunction final : public Callable {
 public:
  using Body = Value (*)(Interpreter&, CallArguments&, int);
  // The body is a plain function pointer and holds no state; whatever a built-in needs comes in
  // through the interpreter and the arguments. The name is kept for description().
  BuiltinFunction(std::string name, Body body) : name_(std::move(name)), body_(body) {}
  Value call(Interpreter& interpreter, CallArguments& arguments, int line) override {
    return body_(interpreter, arguments, line);
  }
  std::string description() const override { return "<built-in function " + name_ + ">"; }

 private:
  std::string name_;
  Body body_;
};

// A bool passes as an integer, as in Python, but a float is refused even when it is whole. `what`
// names the argument in the message.
std::int64_t requireInt(const Value& v, const char* what, int line) {
  if (!v.isInt() && !v.isBool()) {
    throw TemplateError("'" + typeName(v) + "' object cannot be interpreted as an integer (" + what + ")", line);
  }
  return v.asInt();
}

// Builds the whole list at once rather than counting lazily, which is why the length is worked out
// and checked before anything is allocated.
Value globalRange(Interpreter& interpreter, CallArguments& arguments, int line) {
  if (!arguments.named.empty()) interpreter.fail("range() takes no keyword arguments", line);
  auto& p = arguments.positional;
  if (p.empty() || p.size() > 3) interpreter.fail("range expected 1 to 3 arguments", line);
  std::int64_t start = 0;
  std::int64_t stop = 0;
  std::int64_t step = 1;
  if (p.size() == 1) {
    stop = requireInt(p[0], "range", line);
  } else {
    start = requireInt(p[0], "range", line);
    stop = requireInt(p[1], "range", line);
    if (p.size() == 3) step = requireInt(p[2], "range", line);
  }
  if (step == 0) interpreter.fail("range() arg 3 must not be zero", line);
  // The distance is taken in floating point because stop - start can exceed a 64-bit integer, as
  // it does from the lowest value to the highest.
  long double span = step > 0 ? static_cast<long double>(stop) - start : static_cast<long double>(start) - stop;
  // Rounds up to count a last partial step: range(0, 10, 3) has 10 / 3, so 4 items, and range(5,
  // 0, -2) has 3. A step that leads away from the stop gives a span of zero or less and an empty
  // list.
  long double length = span <= 0 ? 0 : std::ceil(span / std::fabs(static_cast<long double>(step)));
  if (length > static_cast<long double>(interpreter.limits().maxRangeLength)) {
    interpreter.fail("range() of " + std::to_string(static_cast<std::uint64_t>(length)) +
                         " items exceeds the template's limit of " +
                         std::to_string(interpreter.limits().maxRangeLength),
                     line);
  }
  auto count = static_cast<std::size_t>(length);
  // Charged before the items exist, so a template that has used up its iterations stops before the
  // memory is taken.
  interpreter.chargeIterations(count);
  std::vector<Value> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) items.emplace_back(start + static_cast<std::int64_t>(i) * step);
  return Value::list(std::move(items));
}

// Takes a mapping, an iterable of pairs or nothing, and then the named arguments, which go in
// last.
Value globalDict(Interpreter& interpreter, CallArguments& arguments, int line) {
  auto data = std::make_shared<DictData>();
  if (arguments.positional.size() > 1) interpreter.fail("dict expected at most 1 argument", line);
  if (!arguments.positional.empty()) {
    const Value& source = arguments.positional[0];
    // Has to be refused here: iterate() treats an undefined value as empty, so it would otherwise
    // turn silently into an empty dict.
    if (source.isUndefined()) interpreter.fail("dict() of an undefined value", line);
    if (source.isDict()) {
      data->entries = source.dictData().entries;
    } else {
      for (const auto& pair : interpreter.iterate(source, line)) {
        // A pair is anything that iterates to two elements, so the string 'ab' gives the key 'a'
        // and the value 'b'.
        auto parts = interpreter.iterate(pair, line);
        if (parts.size() != 2) interpreter.fail("dictionary update sequence element has the wrong length", line);
        data->set(parts[0], parts[1]);
      }
    }
  }
  for (auto& [name, value] : arguments.named) data->set(Value(name), std::move(value));
  return Value::dict(std::move(data));
}

// Accepts what dict() accepts and then marks a copy of the data as a namespace. The mark changes
// later behaviour: attribute() no longer puts dict methods before the entries, and tojson refuses
// the value.
Value globalNamespace(Interpreter& interpreter, CallArguments& arguments, int line) {
  Value base = globalDict(interpreter, arguments, line);
  auto data = std::make_shared<DictData>(base.dictData());
  data->isNamespace = true;
  Value ns = Value::dict(std::move(data));
  interpreter.trackNamespace(ns);
  return ns;
}

// Throws without a line, so the error carries just the template's own message, which is empty when
// no argument is given.
Value globalRaiseException(Interpreter& interpreter, CallArguments& arguments, int) {
  std::string message = arguments.positional.empty() ? std::string() : interpreter.toString(arguments.positional[0]);
  throw TemplateError(message);
}

Value globalStrftimeNow(Interpreter& interpreter, CallArguments& arguments, int line) {
  Arguments args("strftime_now", arguments, {"format"});
  if (!args.has(0) || !args.value(0).isString()) interpreter.fail("strftime_now() needs a format string", line);
  // The time comes from the interpreter, not straight from the clock, and is then broken down in
  // the machine's local time zone.
  std::time_t seconds = std::chrono::system_clock::to_time_t(interpreter.now());
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::string& format = args.value(0).asString();
  // strftime returns 0 both when the buffer is too small and when the result is empty. An empty
  // format is therefore answered here, without trying ever larger buffers.
  if (format.empty()) return Value(std::string());
  // A first guess at the size: a format of 8 characters gets 96 bytes. Each failed attempt makes
  // the buffer four times larger.
  std::vector<char> buffer(format.size() * 4 + 64);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::size_t written = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
    if (written > 0) return Value(std::string(buffer.data(), written));
    buffer.resize(buffer.size() * 4);
    interpreter.checkStringSize(buffer.size());
  }
  // Reached when all eight attempts wrote nothing, which is taken to mean that the format expands
  // to nothing.
  return Value(std::string());
}

// ---- helpers ----

bool isSequence(const Value& v) { return v.isList() || v.isString() || v.isDict(); }

// Expects a bool or a number. The bool is tested first to get Python's capitalised words; JSON
// writes its own lower-case ones in dumpJsonValue.
std::string numberToString(const Value& v) {
  if (v.isBool()) return v.asBool() ? "True" : "False";
  if (v.isInt()) return std::to_string(v.asInt());
  return text::formatFloat(v.asFloat());
}

// A `chars` / `sep` argument: none or left out, or a string (Python takes no other kind).
std::optional<std::string> optionalString(const Arguments& args, std::size_t index, std::string_view function,
                                          const Interpreter& interpreter, int line) {
  // No value means that the text function called uses its own default. An empty string is a value
  // and is passed on as one.
  if (!args.has(index) || args.value(index).isNone()) return std::nullopt;
  if (!args.value(index).isString()) interpreter.fail(std::string(function) + " arg must be None or str", line);
  return args.value(index).asString();
}

// Integers here have 64 bits, unlike Python's, so a product that does not fit raises an error
// instead of wrapping round.
std::int64_t checkedMultiply(std::int64_t a, std::int64_t b, int line) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw TemplateError("integer overflow", line);
  return r;
}

// C++ rounds a quotient towards zero and Python rounds it down. For -7 // 2 the quotient is -3
// with a remainder, and the signs differ, so it becomes -4. The caller must rule out a zero
// divisor and the lowest integer divided by -1.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Gives the remainder the sign of the divisor, as Python does: -7 % 3 goes from -1 to 2, and 7 %
// -3 from 1 to -2. It has the same preconditions as floorDivide.
std::int64_t floorModulo(std::int64_t a, std::int64_t b) {
  std::int64_t m = a % b;
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

Value repeat(const Value& sequence, std::int64_t times, const TemplateLimits& limits, int line) {
  // A negative count gives an empty result, as in Python, and makes the casts to unsigned below
  // valid.
  if (times < 0) times = 0;
  if (sequence.isString()) {
    const std::string& s = sequence.asString();
    // Divides the limit instead of multiplying the sizes, so the check itself cannot overflow:
    // with a limit of 100 bytes, a 3-byte string may be repeated 33 times but not 34. The test for
    // an empty string also keeps the divisor from being zero.
    if (!s.empty() && static_cast<std::uint64_t>(times) > limits.maxOutputBytes / s.size()) {
      throw TemplateError("the template's output exceeds its size limit", line);
    }
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i) out += s;
    return Value(std::move(out));
  }
  const auto& items = sequence.items();
  // The length of a repeated list is held to the loop limit. It is compared with the limit but not
  // charged to the interpreter, which this function does not have.
  if (!items.empty() && static_cast<std::uint64_t>(times) > limits.maxLoopIterations / items.size()) {
    throw TemplateError("the template runs more loop iterations than its limit", line);
  }
  std::vector<Value> out;
  for (std::int64_t i = 0; i < times; ++i) out.insert(out.end(), items.begin(), items.end());
  return sequence.listData().isTuple ? Value::tuple(std::move(out)) : Value::list(std::move(out));
}

// Being noreturn, it can close a case of the switch in binaryOperation without a break or a
// return.
[[noreturn]] void unsupported(const char* op, const Value& a, const Value& b, int line) {
  throw TemplateError(
      std::string("unsupported operand type(s) for ") + op + ": '" + typeName(a) + "' and '" + typeName(b) + "'", line);
}

// The key a sorting filter compares: the value, or its attribute path, lower-cased unless case
// sensitive.
Value sortKey(Interpreter& interpreter, const Value& item, const std::vector<std::string>& path, bool caseSensitive,
              int line) {
  // Follows the path one part at a time through Interpreter::item. A missing last part gives an
  // undefined key, while a further part looked up on an undefined value raises an error. Filters
  // that do not sort use this as a plain lookup, passing true for caseSensitive so that the text
  // stays as it is.
  Value key = item;
  for (const auto& part : path) {
    // A part made of digits is used as an index, so 'turns.0' takes the first element. Eighteen
    // digits always fit in 64 bits, so stoll cannot go out of range; a longer run of digits is
    // looked up as a name.
    bool numeric = !part.empty() && part.size() <= 18 &&
                   std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    key = numeric ? interpreter.item(key, Value(static_cast<std::int64_t>(std::stoll(part))), line)
                  : interpreter.item(key, Value(part), line);
  }
  if (!caseSensitive && key.isString()) return Value(text::lower(key.asString()));
  return key;
}

// Splits 'a.b.0' into a, b and 0; an integer argument becomes a path of one part. An empty path
// tells the callers to use the item itself.
std::vector<std::string> attributePath(const Value& attribute, Interpreter& interpreter) {
  std::vector<std::string> path;
  if (attribute.isUndefined() || attribute.isNone()) return path;
  std::string spec = attribute.isInt() ? std::to_string(attribute.asInt()) : interpreter.toString(attribute);
  std::size_t start = 0;
  while (true) {
    auto dot = spec.find('.', start);
    path.push_back(spec.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return path;
}

// Sorts pairs of key and value by the key alone. The keys are worked out beforehand by the
// callers, so each path is followed once an item rather than at each comparison. Keys that cannot
// be ordered make compare() throw out of the sort.
void stableSort(Interpreter& interpreter, std::vector<std::pair<Value, Value>>& keyed, bool reverse, int line) {
  interpreter.chargeIterations(keyed.size());
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    // Reversing swaps the operands instead of flipping the finished list, so items with equal keys
    // keep their input order in both directions, as in Python.
    return reverse ? interpreter.compare(b.first, a.first, line) < 0 : interpreter.compare(a.first, b.first, line) < 0;
  });
}

// Takes any value by its truth, so the string 'yes' counts as true here, whereas reverseArgument
// refuses it.
bool asBoolArgument(const Arguments& args, std::size_t index, bool fallback) {
  return args.has(index) ? args.value(index).truthy() : fallback;
}

// Python's sort takes `reverse` as an integer (a bool is one), not as any value's truth.
bool reverseArgument(const Arguments& args, std::size_t index, const Interpreter& interpreter, int line) {
  if (!args.has(index)) return false;
  const Value& reverse = args.value(index);
  if (!reverse.isInt() && !reverse.isBool()) {
    interpreter.fail("'" + typeName(reverse) + "' object cannot be interpreted as an integer", line);
  }
  return reverse.asInt() != 0;
}

// Returns the text with its surrounding quotes. Bytes are handled one at a time except for
// non-ASCII scalars that must be escaped, which are decoded as a whole.
std::string jsonEscape(std::string_view s, bool ensureAscii) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Without ensure_ascii the bytes of a multi-byte character are copied one after another,
      // which leaves the UTF-8 unchanged.
      if (!ensureAscii) {
        out.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      // A scalar takes at most four bytes in UTF-8, so decoding a window of four is enough to get
      // the first one.
      auto scalars = text::decode(s.substr(i, std::min<std::size_t>(4, s.size() - i)));
      char32_t scalar = scalars.empty() ? 0xFFFD : scalars[0];
      std::string encoded;
      text::appendScalar(encoded, scalar);
      std::size_t length = 1;
      // The scalar is encoded again to learn how many bytes it took. A replacement character can
      // also stand for a malformed byte, so it advances by one byte unless the text really holds
      // the three bytes of U+FFFD.
      if (scalar != 0xFFFD || s.compare(i, 3, "\xEF\xBF\xBD") == 0) length = encoded.size();
      char escape[16];
      if (scalar >= 0x10000) {
        char32_t v = scalar - 0x10000;
        std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                      static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(scalar));
      }
      out += escape;
      i += length;
      // `i` has already been moved past the whole character, so the increment at the end of the
      // loop must be skipped.
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

// Appends the value to `out` and calls itself for nested ones. `depth` serves both the nesting
// limit and the indentation.
void dumpJsonValue(const Value& value, const JsonOptions& options, std::string& out, std::size_t maxBytes,
                   std::size_t depth) {
  if (depth > maxJsonDepth) throw TemplateError("the value nests too deeply for tojson");
  // Tested on entry to each value, so a large structure stops soon after it passes the limit. What
  // is added after the last entry is checked by dumpJson.
  if (out.size() > maxBytes) throw TemplateError("the template's output exceeds its size limit");
  switch (value.kind()) {
    case Value::Kind::None:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += value.asBool() ? "true" : "false";
      return;
    case Value::Kind::Int:
      out += std::to_string(value.asInt());
      return;
    case Value::Kind::Float: {
      double f = value.asFloat();
      // These spellings are not strict JSON but are what Python's json.dumps writes by default.
      if (std::isnan(f)) {
        out += "NaN";
      } else if (std::isinf(f)) {
        out += f > 0 ? "Infinity" : "-Infinity";
      } else {
        out += text::formatFloat(f);
      }
      return;
    }
    case Value::Kind::String:
      out += jsonEscape(value.asString(), options.ensureAscii);
      return;
    // Tuples are lists with a flag, so they are written as arrays too.
    case Value::Kind::List: {
      const auto& items = value.items();
      // An empty list stays on one line even when indenting, as an empty dict does below.
      if (items.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      std::string newline;
      if (options.indented) {
        newline = "\n";
        // Items stand one level deeper than their brackets, hence depth + 1 indents. Without
        // indenting, the string stays empty and adding it changes nothing.
        for (std::size_t i = 0; i <= depth; ++i) newline += options.indent;
      }
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += options.itemSeparator;
        out += newline;
        dumpJsonValue(items[i], options, out, maxBytes, depth + 1);
      }
      if (options.indented) {
        out.push_back('\n');
        // The closing bracket goes back to the level of the list itself: [1] with an indent of two
        // spaces is a bracket, a line with two spaces and 1, and a bracket at the margin.
        for (std::size_t i = 0; i < depth; ++i) out += options.indent;
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Dict: {
      if (value.dictData().isNamespace) throw TemplateError("Object of type Namespace is not JSON serializable");
      // Sorting works on pointers, so the entries are not copied and the dict keeps its own order.
      std::vector<const std::pair<Value, Value>*> entries;
      for (const auto& entry : value.dictData().entries) entries.push_back(&entry);
      if (entries.empty()) {
        out += "{}";
        return;
      }
      // JSON keys must be strings, so numbers, bools and none are turned into text as Python does
      // it: none becomes "null" and 1 becomes "1". Other keys, such as tuples, are refused.
      auto keyText = [](const Value& key) -> std::string {
        switch (key.kind()) {
          case Value::Kind::String:
            return key.asString();
          case Value::Kind::Bool:
            return key.asBool() ? "true" : "false";
          case Value::Kind::Int:
            return std::to_string(key.asInt());
          case Value::Kind::Float:
            return text::formatFloat(key.asFloat());
          case Value::Kind::None:
            return "null";
          default:
            throw TemplateError("keys must be str, int, float, bool or None, not " + typeName(key));
        }
      };
      if (options.sortKeys) {
        // Orders by the text the keys are written as. The sort is stable, so keys with equal text,
        // such as 1 and '1', stay in the order of the dict.
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const auto* a, const auto* b) { return keyText(a->first) < keyText(b->first); });
      }
      out.push_back('{');
      std::string newline;
      if (options.indented) {
        newline = "\n";
        for (std::size_t i = 0; i <= depth; ++i) newline += options.indent;
      }
      bool first = true;
      for (const auto* entry : entries) {
        if (!first) out += options.itemSeparator;
        first = false;
        out += newline;
        out += jsonEscape(keyText(entry->first), options.ensureAscii);
        out += options.keySeparator;
        dumpJsonValue(entry->second, options, out, maxBytes, depth + 1);
      }
      if (options.indented) {
        out.push_back('\n');
        for (std::size_t i = 0; i < depth; ++i) out += options.indent;
      }
      out.push_back('}');
      return;
    }
    // Undefined values, functions and the loop object end here, so a missing variable passed to
    // tojson raises an error rather than printing null.
    default:
      throw TemplateError("Object of type " + typeName(value) + " is not JSON serializable");
  }
}

// Serves both methods, with `start` choosing the end to look at. A tuple of affixes matches when
// one of them does, and an empty tuple does not match. A list is refused, as in Python.
bool startsOrEnds(Interpreter& interpreter, const std::string& s, const Value& affix, bool start, int line) {
  auto test = [&](const Value& a) {
    if (!a.isString()) interpreter.fail("startswith/endswith argument must be str or a tuple of str", line);
    const std::string& x = a.asString();
    // Must come before the comparison, since s.size() - x.size() would wrap round for an affix
    // longer than the text.
    if (x.size() > s.size()) return false;
    return start ? s.compare(0, x.size(), x) == 0 : s.compare(s.size() - x.size(), x.size(), x) == 0;
  };
  if (affix.isList() && affix.listData().isTuple) {
    for (const auto& a : affix.items()) {
      if (test(a)) return true;
    }
    return false;
  }
  return test(affix);
}

// An empty string fails, as Python's isdigit and its relatives do. The predicate is a function
// pointer, so the lambdas passed in cannot capture anything.
bool allScalars(const std::string& s, bool (*predicate)(char32_t)) {
  if (s.empty()) return false;
  for (char32_t c : text::decode(s)) {
    if (!predicate(c)) return false;
  }
  return true;
}

// Needs at least one cased letter and none of the wrong case: 'ab1' is lower, while '123' is
// neither lower nor upper. A titlecase letter counts on the upper side.
bool casedCheck(const std::string& s, bool wantUpper) {
  bool sawCased = false;
  for (char32_t c : text::decode(s)) {
    auto u = static_cast<UChar32>(c);
    if (u_isULowercase(u)) {
      if (wantUpper) return false;
      sawCased = true;
    } else if (u_isUUppercase(u) || u_istitle(u)) {
      if (!wantUpper) return false;
      sawCased = true;
    }
  }
  return sawCased;
}

// Starts a new word after any scalar that has no case, so "it's" becomes "It'S" and '3d' becomes
// '3D', as with Python's str.title. The title filter goes through text::title instead.
std::string pythonTitle(const std::string& s) {
  std::string out;
  bool previousCased = false;
  for (char32_t c : text::decode(s)) {
    auto u = static_cast<UChar32>(c);
    text::appendScalar(out, static_cast<char32_t>(previousCased ? u_tolower(u) : u_totitle(u)));
    previousCased = u_hasBinaryProperty(u, UCHAR_CASED);
  }
  return out;
}

// Decides which names attribute() binds on a string. A name must be here and also be handled in
// callMethod to work. `format` is listed so that calling it reaches its own error message.
bool isStringMethod(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "split",      "rsplit",  "strip",      "lstrip",  "rstrip",  "startswith", "endswith", "upper",
      "lower",      "title",   "capitalize", "replace", "find",    "rfind",      "count",    "join",
      "splitlines", "isdigit", "isalpha",    "isalnum", "isspace", "islower",    "isupper",  "format"};
  return names.count(name) != 0;
}

enum class DictMethod { None, Safe, Unsafe };

// A dict's methods win over its keys of the same name; the ones that would change it are refused.
DictMethod dictMethod(std::string_view name) {
  // The methods marked Unsafe would change the dict. attribute() gives an undefined value for
  // them, and hasMethod does not report them.
  static const std::unordered_map<std::string_view, DictMethod> methods = {
      {"get", DictMethod::Safe},       {"items", DictMethod::Safe},        {"keys", DictMethod::Safe},
      {"values", DictMethod::Safe},    {"copy", DictMethod::Safe},         {"pop", DictMethod::Unsafe},
      {"popitem", DictMethod::Unsafe}, {"setdefault", DictMethod::Unsafe}, {"update", DictMethod::Unsafe},
      {"clear", DictMethod::Unsafe}};
  auto found = methods.find(name);
  return found == methods.end() ? DictMethod::None : found->second;
}

bool isDictMethod(std::string_view name) { return dictMethod(name) == DictMethod::Safe; }

bool isListMethod(std::string_view name) { return name == "index" || name == "count" || name == "copy"; }

// What attribute() returns for a name like `upper` on a string. It holds the target and the
// method's name until the call, and only then does callMethod look at the arguments and do the
// work.
class BoundMethod final : public Callable {
 public:
  BoundMethod(Value target, std::string name) : target_(std::move(target)), name_(std::move(name)) {}
  Value call(Interpreter& interpreter, CallArguments& arguments, int line) override {
    return interpreter.callMethod(target_, name_, arguments, line);
  }
  std::string description() const override {
    return "<built-in method " + name_ + " of " + typeName(target_) + " object>";
  }

 private:
  Value target_;
  std::string name_;
};

}  // namespace

// ---- public helpers ----

Value builtinGlobal(std::string_view name) {
  // Stays null for a name that is not a built-in, and the function then returns an undefined value
  // instead of raising an error, leaving the decision to the caller.
  BuiltinFunction::Body body = nullptr;
  if (name == "range") {
    body = globalRange;
  } else if (name == "dict") {
    body = globalDict;
  } else if (name == "namespace") {
    body = globalNamespace;
  } else if (name == "raise_exception") {
    body = globalRaiseException;
  } else if (name == "strftime_now") {
    body = globalStrftimeNow;
  }
  if (!body) return Value();
  return Value::callable(std::make_shared<BuiltinFunction>(std::string(name), body));
}

// Gives Python's names for the types, for use in error messages. Tuples and namespaces are told
// apart from lists and dicts by the flag in their data.
std::string typeName(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Undefined:
      return "Undefined";
    case Value::Kind::None:
      return "NoneType";
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Int:
      return "int";
    case Value::Kind::Float:
      return "float";
    case Value::Kind::String:
      return "str";
    case Value::Kind::List:
      return value.listData().isTuple ? "tuple" : "list";
    case Value::Kind::Dict:
      return value.dictData().isNamespace ? "Namespace" : "dict";
    case Value::Kind::Callable:
      return "function";
    case Value::Kind::Object:
      return "LoopContext";
  }
  return "object";
}

// Names an expression for an error message, quoted and rebuilt from the inside out: a[0].b becomes
// 'a[...].b'. Index values are not shown, and an expression of another kind is just called
// 'value'.
std::string undefinedDescription(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::Name:
      return "'" + expr.name + "'";
    case ExprKind::Attribute: {
      std::string base = undefinedDescription(*expr.children[0]);
      // Drops the closing quote of the inner description, appends this part and closes the quote
      // again.
      if (base.size() >= 2) return base.substr(0, base.size() - 1) + "." + expr.name + "'";
      return "'" + expr.name + "'";
    }
    case ExprKind::Item: {
      std::string base = undefinedDescription(*expr.children[0]);
      if (base.size() >= 2) return base.substr(0, base.size() - 1) + "[...]'";
      return "'value'";
    }
    default:
      return "'value'";
  }
}

void dumpJson(const Value& value, const JsonOptions& options, std::string& out, std::size_t maxBytes) {
  dumpJsonValue(value, options, out, maxBytes, 0);
  // Values test the size when they begin, so the final text and the closing brackets need this
  // last check.
  if (out.size() > maxBytes) throw TemplateError("the template's output exceeds its size limit");
}

// ---- value operations ----

Value binaryOperation(BinaryOp op, const Value& a, const Value& b, const TemplateLimits& limits, int line) {
  bool numbers = a.isNumber() && b.isNumber();
  // One float operand makes the whole operation a float one. Two integers stay in 64-bit
  // arithmetic, with overflow reported.
  bool floats = numbers && (a.isFloat() || b.isFloat());
  switch (op) {
    case BinaryOp::Add:
      if (numbers) {
        if (floats) return Value(a.asFloat() + b.asFloat());
        std::int64_t r;
        if (__builtin_add_overflow(a.asInt(), b.asInt(), &r)) throw TemplateError("integer overflow", line);
        return Value(r);
      }
      if (a.isString() && b.isString()) {
        // The size is checked before the strings are joined, so a result that is too large is not
        // built.
        if (a.asString().size() + b.asString().size() > limits.maxOutputBytes) {
          throw TemplateError("the template's output exceeds its size limit", line);
        }
        return Value(a.asString() + b.asString());
      }
      // Both must be lists or both tuples; adding a list to a tuple is an error, as in Python.
      if (a.isList() && b.isList() && a.listData().isTuple == b.listData().isTuple) {
        std::vector<Value> items = a.items();
        items.insert(items.end(), b.items().begin(), b.items().end());
        return a.listData().isTuple ? Value::tuple(std::move(items)) : Value::list(std::move(items));
      }
      unsupported("+", a, b, line);
    case BinaryOp::Subtract:
      if (!numbers) unsupported("-", a, b, line);
      if (floats) return Value(a.asFloat() - b.asFloat());
      {
        std::int64_t r;
        if (__builtin_sub_overflow(a.asInt(), b.asInt(), &r)) throw TemplateError("integer overflow", line);
        return Value(r);
      }
    case BinaryOp::Multiply:
      if (numbers) {
        if (floats) return Value(a.asFloat() * b.asFloat());
        return Value(checkedMultiply(a.asInt(), b.asInt(), line));
      }
      // Repetition works with the count on either side, so 3 * 'ab' and 'ab' * 3 give the same
      // text.
      if ((a.isString() || a.isList()) && (b.isInt() || b.isBool())) return repeat(a, b.asInt(), limits, line);
      if ((b.isString() || b.isList()) && (a.isInt() || a.isBool())) return repeat(b, a.asInt(), limits, line);
      unsupported("*", a, b, line);
    case BinaryOp::Divide:
      if (!numbers) unsupported("/", a, b, line);
      if (b.asFloat() == 0) throw TemplateError("division by zero", line);
      // True division gives a float even for integers: 6 / 2 is 3.0.
      return Value(a.asFloat() / b.asFloat());
    case BinaryOp::FloorDivide:
      if (!numbers) unsupported("//", a, b, line);
      if (b.asFloat() == 0) throw TemplateError("integer division or modulo by zero", line);
      if (floats) return Value(std::floor(a.asFloat() / b.asFloat()));
      // This one quotient does not fit in 64 bits, and dividing would be undefined in C++, so it
      // is caught before floorDivide.
      if (a.asInt() == std::numeric_limits<std::int64_t>::min() && b.asInt() == -1) {
        throw TemplateError("integer overflow", line);
      }
      return Value(floorDivide(a.asInt(), b.asInt()));
    case BinaryOp::Modulo:
      if (!numbers) unsupported("%", a, b, line);
      if (b.asFloat() == 0) throw TemplateError("integer division or modulo by zero", line);
      if (floats) {
        // fmod takes the sign of the dividend, so the next line moves the result to the sign of
        // the divisor: -7.5 % 2 goes from -1.5 to 0.5.
        double m = std::fmod(a.asFloat(), b.asFloat());
        if (m != 0 && ((m < 0) != (b.asFloat() < 0))) m += b.asFloat();
        if (m == 0) m = std::copysign(0.0, b.asFloat());  // Python: a zero remainder has the divisor's sign
        return Value(m);
      }
      // The remainder by -1 is zero for each integer, but the lowest one would overflow in C++'s
      // operator, so the division is skipped.
      if (b.asInt() == -1) return Value(static_cast<std::int64_t>(0));
      return Value(floorModulo(a.asInt(), b.asInt()));
    case BinaryOp::Power:
      if (!numbers) unsupported("**", a, b, line);
      // Whole powers are worked out exactly by repeated squaring. For 3 ** 5 the result takes 3,
      // the base grows through 9 to 81, and 3 * 81 is 243.
      if (!floats && b.asInt() >= 0) {
        std::int64_t result = 1;
        std::int64_t base = a.asInt();
        std::int64_t exponent = b.asInt();
        while (exponent > 0) {
          if (exponent & 1) result = checkedMultiply(result, base, line);
          exponent >>= 1;
          // Squares the base only when another bit of the exponent is left. In 2 ** 62 the last
          // base used is 2 ** 32, and squaring it once more would report an overflow although the
          // result fits.
          if (exponent > 0) base = checkedMultiply(base, base, line);
        }
        return Value(result);
      }
      if (a.asFloat() == 0 && b.asFloat() < 0) throw TemplateError("zero cannot be raised to a negative power", line);
      if (a.asFloat() < 0 && b.asFloat() != std::trunc(b.asFloat())) {
        throw TemplateError("a negative number to a fractional power is complex", line);
      }
      // Integers with a negative exponent come here as well, so 2 ** -1 is 0.5.
      return Value(std::pow(a.asFloat(), b.asFloat()));
    // Concatenation, comparisons and membership are not carried out by this function.
    default:
      throw TemplateError("unsupported operator", line);
  }
}

// ---- Interpreter members: conversions and comparisons ----

void Interpreter::appendString(std::string& out, const Value& value) const {
  // Prints a value the way an output expression shows it: undefined adds nothing, a string goes in
  // without quotes, and lists, dicts and functions use their repr.
  switch (value.kind()) {
    case Value::Kind::Undefined:
      return;
    case Value::Kind::None:
      out += "None";
      return;
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::Float:
      out += numberToString(value);
      return;
    case Value::Kind::String:
      out += value.asString();
      return;
    default:
      out += repr(value);
  }
}

std::string Interpreter::toString(const Value& value) const {
  if (value.isString()) return value.asString();
  std::string out;
  appendString(out, value);
  return out;
}

std::string Interpreter::repr(const Value& value, std::uint32_t level) const {
  // Bounds the recursion through nested values; items are printed one level deeper than what holds
  // them.
  if (level > maxValueDepth) throw TemplateError("the value printed nests deeper than the template's limit");
  switch (value.kind()) {
    case Value::Kind::String:
      return text::reprString(value.asString());
    case Value::Kind::List: {
      const auto& data = value.listData();
      std::string out(1, data.isTuple ? '(' : '[');
      for (std::size_t i = 0; i < data.items.size(); ++i) {
        if (i > 0) out += ", ";
        out += repr(data.items[i], level + 1);
        // Checked after each item rather than at the end, so a value that prints very long stops
        // early. Inner lists run the same check on their own text.
        checkStringSize(out.size());
      }
      // Python marks a tuple of one with a comma, as in (1,), to tell it from a value in
      // parentheses.
      if (data.isTuple && data.items.size() == 1) out += ",";
      out.push_back(data.isTuple ? ')' : ']');
      return out;
    }
    case Value::Kind::Dict: {
      const auto& data = value.dictData();
      std::string out = data.isNamespace ? "<Namespace {" : "{";
      bool first = true;
      for (const auto& [k, v] : data.entries) {
        if (!first) out += ", ";
        first = false;
        out += repr(k, level + 1);
        out += ": ";
        out += repr(v, level + 1);
        checkStringSize(out.size());
      }
      out += data.isNamespace ? "}>" : "}";
      return out;
    }
    case Value::Kind::Callable:
      return value.callablePointer()->description();
    case Value::Kind::Object:
      return value.objectPointer()->typeName();
    case Value::Kind::Undefined:
      return "Undefined";  // prints empty alone, by its name inside a list or dict
    // None, bools and numbers print the same in both forms. appendString handles these kinds
    // itself, so the two functions do not call each other endlessly.
    default:
      return toString(value);
  }
}

// Returns -1, 0 or 1, or raises an error for kinds that have no order between them. The sorting
// filters, min, max and the ordering tests rest on it.
int Interpreter::compare(const Value& a, const Value& b, int line, std::uint32_t level) const {
  if (level > maxValueDepth) fail("the values compared nest deeper than the template's limit", line);
  if (a.isNumber() && b.isNumber()) {
    // A comparison with a float is made in doubles. NaN is neither below nor above anything, so it
    // comes out as 0.
    if (a.isFloat() || b.isFloat()) {
      double x = a.asFloat();
      double y = b.asFloat();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Two integers are compared as integers, because doubles cannot tell neighbours apart beyond 2
    // ** 53.
    return a.asInt() < b.asInt() ? -1 : (a.asInt() > b.asInt() ? 1 : 0);
  }
  if (a.isString() && b.isString()) {
    // Compares bytes, which for UTF-8 gives the same order as comparing code points.
    int c = a.asString().compare(b.asString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.isList() && b.isList() && a.listData().isTuple == b.listData().isTuple) {
    const auto& x = a.items();
    const auto& y = b.items();
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // Equality is tested first, so equal elements that have no order, such as two nones, are
      // passed over without an error. The first pair that differs decides the result.
      if (x[i] == y[i]) continue;
      return compare(x[i], y[i], line, level + 1);
    }
    // When one list is the beginning of the other, the shorter comes first: [1, 2] is below [1, 2,
    // 0].
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
  }
  // The message names '<' whichever operator or filter asked, since only the two values are known
  // here.
  fail("'<' not supported between instances of '" + typeName(a) + "' and '" + typeName(b) + "'", line);
}

bool Interpreter::contains(const Value& container, const Value& element, int line) const {
  switch (container.kind()) {
    case Value::Kind::String:
      if (!element.isString()) {
        fail("'in <string>' requires string as left operand, not " + typeName(element), line);
      }
      // A substring search, so the empty string is found in any string.
      return container.asString().find(element.asString()) != std::string::npos;
    case Value::Kind::List:
      for (const auto& item : container.items()) {
        if (item == element) return true;
      }
      return false;
    case Value::Kind::Dict:
      // Membership in a dict looks at its keys, not its values.
      return container.dictData().find(element) != nullptr;
    case Value::Kind::Undefined:
      // Agrees with iterate(), which treats an undefined value as empty.
      return false;
    default:
      fail("argument of type '" + typeName(container) + "' is not iterable", line);
  }
}

std::vector<Value> Interpreter::iterate(const Value& value, int line) {
  // Returns a vector of its own, so callers may move items out of it or reorder it without
  // touching the source. Nothing is charged here; filters that go through long inputs charge the
  // iterations themselves.
  switch (value.kind()) {
    case Value::Kind::List:
      return value.items();
    case Value::Kind::Dict: {
      std::vector<Value> keys;
      keys.reserve(value.dictData().entries.size());
      // A dict iterates over its keys, in the order of its entries.
      for (const auto& [k, v] : value.dictData().entries) keys.push_back(k);
      return keys;
    }
    case Value::Kind::String: {
      std::vector<Value> scalars;
      const std::string& s = value.asString();
      // In ASCII text each byte is a character, so decoding can be skipped. Other text is split
      // into code points, each encoded back as a string of its own.
      if (text::isAscii(s)) {
        scalars.reserve(s.size());
        for (char c : s) scalars.emplace_back(std::string(1, c));
      } else {
        for (char32_t c : text::decode(s)) scalars.emplace_back(text::encode(std::u32string(1, c)));
      }
      return scalars;
    }
    case Value::Kind::Undefined:
      return {};
    default:
      fail("'" + typeName(value) + "' object is not iterable", line);
  }
}

// ---- attributes and items ----

bool Interpreter::hasMethod(const Value& target, std::string_view name) const {
  // Tells whether a name is a method that may be called on the target. A namespace has none, so
  // its entries are not hidden by names like `items`.
  switch (target.kind()) {
    case Value::Kind::String:
      return isStringMethod(name);
    case Value::Kind::Dict:
      return !target.dictData().isNamespace && isDictMethod(name);
    case Value::Kind::List:
      return isListMethod(name);
    default:
      return false;
  }
}

Value Interpreter::attribute(const Value& target, std::string_view name, int line) {
  switch (target.kind()) {
    case Value::Kind::Undefined:
      // A missing attribute gives an undefined value without an error, but looking further into
      // that value fails: x.a may be missing, and x.a.b then raises this.
      fail("'" + std::string(name) + "' of an undefined value", line);
    case Value::Kind::Dict: {
      const auto& data = target.dictData();
      // For a plain dict the methods are looked at before the entries, so d.items is the method
      // even if there is a key 'items'. A namespace goes straight to its entries.
      if (!data.isNamespace) {
        auto method = dictMethod(name);
        if (method == DictMethod::Safe) {
          return Value::callable(std::make_shared<BoundMethod>(target, std::string(name)));
        }
        // Returns undefined without looking at the entries, so a key called 'pop' cannot be read
        // as d.pop, though d['pop'] finds it.
        if (method == DictMethod::Unsafe) return Value();
      }
      if (const Value* v = data.find(name)) return *v;
      return Value();
    }
    case Value::Kind::String:
    case Value::Kind::List:
      if (hasMethod(target, name)) return Value::callable(std::make_shared<BoundMethod>(target, std::string(name)));
      return Value();
    case Value::Kind::Object:
      return target.objectPointer()->attribute(name);
    default:
      return Value();
  }
}

Value Interpreter::item(const Value& target, const Value& key, int line) {
  switch (target.kind()) {
    case Value::Kind::Undefined:
      fail("an item of an undefined value", line);
    case Value::Kind::Dict: {
      // The brackets look at the entries first and fall back on the attribute, the other way round
      // from attribute(): d['items'] gives the entry if there is one and the method otherwise.
      if (const Value* v = target.dictData().find(key)) return *v;
      if (key.isString()) return attribute(target, key.asString(), line);
      return Value();
    }
    case Value::Kind::List: {
      if (key.isInt() || key.isBool()) {
        const auto& items = target.items();
        std::int64_t i = key.asInt();
        auto size = static_cast<std::int64_t>(items.size());
        // Negative indices count from the end: -1 in a list of 3 becomes 2. An index still out of
        // range gives undefined, not an error, unlike in Python.
        if (i < 0) i += size;
        if (i < 0 || i >= size) return Value();
        return items[static_cast<std::size_t>(i)];
      }
      if (key.isString()) return attribute(target, key.asString(), line);
      return Value();
    }
    case Value::Kind::String: {
      if (key.isInt() || key.isBool()) {
        const std::string& s = target.asString();
        std::int64_t i = key.asInt();
        // ASCII text can be indexed by byte. Other text is decoded in full for each lookup, so
        // that the index counts code points and a character is not cut in two.
        if (text::isAscii(s)) {
          auto size = static_cast<std::int64_t>(s.size());
          if (i < 0) i += size;
          if (i < 0 || i >= size) return Value();
          return Value(std::string(1, s[static_cast<std::size_t>(i)]));
        }
        auto scalars = text::decode(s);
        auto size = static_cast<std::int64_t>(scalars.size());
        if (i < 0) i += size;
        if (i < 0 || i >= size) return Value();
        return Value(text::encode(std::u32string(1, scalars[static_cast<std::size_t>(i)])));
      }
      if (key.isString()) return attribute(target, key.asString(), line);
      return Value();
    }
    case Value::Kind::Object:
      // The loop object answers its attributes by name in brackets too; other kinds of key give
      // undefined.
      if (key.isString()) return target.objectPointer()->attribute(key.asString());
      return Value();
    default:
      return Value();
  }
}

// ---- methods ----

Value Interpreter::callMethod(const Value& target, std::string_view name, CallArguments& arguments, int line) {
  // These methods take no argument: `'a'.upper(1)` is an error, as in Python.
  static constexpr std::string_view bareMethods[] = {"items",   "keys",    "values",  "copy",    "upper",
                                                     "lower",   "title",   "capitalize", "isdigit", "isalpha",
                                                     "isalnum", "isspace", "islower", "isupper"};
  // The Arguments object is built for its check of the call and is not read afterwards.
  if (std::find(std::begin(bareMethods), std::end(bareMethods), name) != std::end(bareMethods)) {
    Arguments none(name, arguments, {});
  }
  // Fails with the method's name when one of the first `count` arguments is missing. It is called
  // before the argument is used.
  auto required = [&](const Arguments& args, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!args.has(i)) fail(std::string(name) + "() is missing an argument", line);
    }
  };
  if (target.isDict()) {
    const auto& data = target.dictData();
    if (name == "get") {
      Arguments args("get", arguments, {"key", "default"});
      required(args, 1);
      if (const Value* v = data.find(args.value(0))) return *v;
      // As in Python, a missing key gives none and not undefined, unless a default is passed.
      return args.has(1) ? args.value(1) : Value::none();
    }
    if (name == "items") {
      std::vector<Value> pairs;
      pairs.reserve(data.entries.size());
      // Each entry becomes a tuple of two, which a loop can unpack into two names. The list is a
      // snapshot, not a view of the dict as in Python.
      for (const auto& [k, v] : data.entries) pairs.push_back(Value::tuple({k, v}));
      return Value::list(std::move(pairs));
    }
    if (name == "keys" || name == "values") {
      std::vector<Value> out;
      out.reserve(data.entries.size());
      for (const auto& [k, v] : data.entries) out.push_back(name == "keys" ? k : v);
      return Value::list(std::move(out));
    }
    if (name == "copy") return Value::dict(data.entries);
  }
  if (target.isList()) {
    const auto& items = target.items();
    if (name == "count") {
      Arguments args("count", arguments, {"value"});
      required(args, 1);
      std::int64_t n = 0;
      for (const auto& item : items) n += item == args.value(0) ? 1 : 0;
      return Value(n);
    }
    if (name == "index") {
      Arguments args("index", arguments, {"value"});
      required(args, 1);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == args.value(0)) return Value(static_cast<std::int64_t>(i));
      }
      // Unlike find on a string, a search that fails here is an error and has no -1 result.
      fail(repr(args.value(0)) + " is not in list", line);
    }
    if (name == "copy") return Value::list(items);
  }
  if (target.isString()) {
    const std::string& s = target.asString();
    if (name == "split" || name == "rsplit") {
      Arguments args(name, arguments, {"sep", "maxsplit"});
      auto sep = optionalString(args, 0, name, *this, line);
      // -1 stands for no limit. The separator may be none or left out, which optionalString turns
      // into no value.
      std::int64_t maxSplit = args.has(1) ? requireInt(args.value(1), "maxsplit", line) : -1;
      std::vector<Value> pieces;
      for (auto& piece : text::split(s, sep, maxSplit, name == "rsplit")) pieces.emplace_back(std::move(piece));
      chargeIterations(pieces.size());
      return Value::list(std::move(pieces));
    }
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
      Arguments args(name, arguments, {"chars"});
      // The two flags say which ends are stripped: lstrip passes true and false, rstrip false and
      // true, strip true twice.
      return Value(text::strip(s, optionalString(args, 0, name, *this, line), name != "rstrip", name != "lstrip"));
    }
    if (name == "startswith" || name == "endswith") {
      Arguments args(name, arguments, {"prefix"});
      return Value(startsOrEnds(*this, s, args.value(0), name == "startswith", line));
    }
    if (name == "upper") return Value(text::upper(s));
    if (name == "lower") return Value(text::lower(s));
    if (name == "title") return Value(pythonTitle(s));
    if (name == "capitalize") return Value(text::capitalize(s));
    if (name == "replace") {
      Arguments args("replace", arguments, {"old", "new", "count"});
      // The method insists on strings, while the replace filter prints whatever it is given.
      if (!args.value(0).isString() || !args.value(1).isString()) fail("replace() arguments must be str", line);
      std::int64_t count = args.has(2) ? requireInt(args.value(2), "count", line) : -1;
      // The size limit is handed over because a short pattern with a long replacement can make the
      // text grow many times over.
      return Value(
          text::replace(s, args.value(0).asString(), args.value(1).asString(), count, limits().maxOutputBytes));
    }
    if (name == "find" || name == "rfind" || name == "count") {
      Arguments args(name, arguments, {"sub"});
      if (!args.value(0).isString()) fail(std::string(name) + "() argument must be str", line);
      if (name == "count") return Value(text::count(s, args.value(0).asString()));
      return Value(text::find(s, args.value(0).asString(), name == "rfind"));
    }
    if (name == "join") {
      Arguments args("join", arguments, {"iterable"});
      required(args, 1);
      std::string out;
      bool first = true;
      // The argument is iterated like any other value, so '-'.join('abc') gives 'a-b-c', and a
      // dict joins its keys.
      auto items = iterate(args.value(0), line);
      chargeIterations(items.size());
      for (const auto& item : items) {
        // Items must be strings already, as in Python. The join filter is the lenient one and
        // prints each item.
        if (!item.isString()) fail("sequence item: expected str instance, " + typeName(item) + " found", line);
        if (!first) out += s;
        first = false;
        out += item.asString();
        checkStringSize(out.size());
      }
      return Value(std::move(out));
    }
    if (name == "splitlines") {
      Arguments args("splitlines", arguments, {"keepends"});
      std::vector<Value> lines;
      for (auto& piece : text::splitLines(s, asBoolArgument(args, 0, false))) lines.emplace_back(std::move(piece));
      return Value::list(std::move(lines));
    }
    if (name == "isdigit")
      return Value(allScalars(s, [](char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }));
    if (name == "isalpha")
      return Value(allScalars(s, [](char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }));
    if (name == "isalnum") {
      return Value(allScalars(s, [](char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }));
    }
    if (name == "isspace") return Value(allScalars(s, [](char32_t c) { return text::isSpace(c); }));
    if (name == "islower") return Value(casedCheck(s, false));
    if (name == "isupper") return Value(casedCheck(s, true));
    // attribute() does bind `format`, so calling it gives this message rather than the general one
    // about a missing attribute.
    if (name == "format") fail("str.format is not available in templates", line);
  }
  // Reached by a name that none of the branches for the target's kind handles.
  fail("'" + typeName(target) + "' object has no attribute '" + std::string(name) + "'", line);
}

// ---- tests ----

bool Interpreter::applyTest(std::string_view name, const Value& v, CallArguments& arguments, int line) {
  // Fetches the one operand of a comparing test and fails with the test's name when it is missing,
  // so the comparisons below can use the value directly.
  auto argument = [&](std::string_view test) {
    Arguments args(test, arguments, {"other"});
    if (!args.has(0)) fail(std::string(test) + "() missing 1 required positional argument", line);
    return args.value(0);
  };
  // The tests of the value alone take no argument: `x is true 1` is an error, as in Python.
  static constexpr std::string_view bareTests[] = {
      "defined", "undefined", "none",     "boolean",  "false", "true", "integer", "float", "number", "string",
      "mapping", "iterable",  "sequence", "callable", "odd",   "even", "lower",   "upper", "escaped"};
  if (std::find(std::begin(bareTests), std::end(bareTests), name) != std::end(bareTests)) {
    Arguments none(name, arguments, {});
  }
  if (name == "defined") return !v.isUndefined();
  if (name == "undefined") return v.isUndefined();
  if (name == "none") return v.isNone();
  if (name == "boolean") return v.isBool();
  // Asks for the bool itself and not for any falsy value: 0 and the empty string do not pass.
  if (name == "false") return v.isBool() && !v.asBool();
  if (name == "true") return v.isBool() && v.asBool();
  if (name == "integer") return v.isInt();
  if (name == "float") return v.isFloat();
  if (name == "number") return v.isNumber();
  if (name == "string") return v.isString();
  if (name == "mapping") return v.isDict();
  // Undefined counts as iterable because iterate() gives an empty list for it, so a loop over it
  // simply does not run.
  if (name == "iterable") return v.isList() || v.isDict() || v.isString() || v.isUndefined();
  if (name == "sequence") return isSequence(v) || v.isUndefined();
  if (name == "callable") return v.isCallable();
  if (name == "odd" || name == "even") {
    if (!v.isInt() && !v.isBool()) fail("the " + std::string(name) + " test needs an integer", line);
    // Compares with zero instead of one, since C++ gives -3 % 2 as -1 and -3 must still be odd.
    return (v.asInt() % 2 != 0) == (name == "odd");
  }
  if (name == "divisibleby") {
    Value n = argument(name);
    if (!v.isNumber() || !n.isNumber()) fail("divisibleby needs numbers", line);
    if (n.asFloat() == 0) fail("integer division or modulo by zero", line);
    if (v.isFloat() || n.isFloat()) return std::fmod(v.asFloat(), n.asFloat()) == 0;
    // A divisor of -1 is answered without dividing, as the lowest integer modulo -1 is undefined
    // in C++.
    return n.asInt() == -1 || v.asInt() % n.asInt() == 0;
  }
  if (name == "eq" || name == "equalto" || name == "==") return v == argument(name);
  if (name == "ne" || name == "!=") return !(v == argument(name));
  if (name == "lt" || name == "lessthan" || name == "<") return compare(v, argument(name), line) < 0;
  if (name == "le" || name == "<=") return compare(v, argument(name), line) <= 0;
  if (name == "gt" || name == "greaterthan" || name == ">") return compare(v, argument(name), line) > 0;
  if (name == "ge" || name == ">=") return compare(v, argument(name), line) >= 0;
  // The operands change places: in `x is in y` the tested value is the element and the argument
  // the container.
  if (name == "in") return contains(argument(name), v, line);
  if (name == "sameas") {
    Value other = argument(name);
    // Stands in for Python's identity. Kinds must match, so 1 and 1.0 differ; none, bools and
    // numbers compare by value, while strings, lists and dicts are not the same even when they are
    // equal.
    if (v.kind() != other.kind()) return false;
    if (v.isNone() || v.isUndefined()) return true;
    if (v.isBool()) return v.asBool() == other.asBool();
    return v == other && (v.isInt() || v.isFloat());
  }
  if (name == "lower") return casedCheck(toString(v), false);
  if (name == "upper") return casedCheck(toString(v), true);
  // No value is marked as escaped, and the `safe` filter returns its input unchanged, so the
  // answer is false for everything.
  if (name == "escaped") return false;
  fail("No test named '" + std::string(name) + "'.", line);
}

// ---- filters ----

Value Interpreter::applyFilter(std::string_view name, const Value& input, CallArguments& arguments, int line) {
  // The filters of the value alone take no argument: `x|first(1)` is an error, as in Python.
  static constexpr std::string_view bareFilters[] = {"safe",  "string", "length", "count", "upper",   "lower",
                                                     "title", "escape", "e",      "abs",   "first",   "last",
                                                     "list",  "items",  "reverse", "capitalize"};
  // Runs before the filter is chosen, so the branches for these names need not look at their
  // arguments.
  if (std::find(std::begin(bareFilters), std::end(bareFilters), name) != std::end(bareFilters)) {
    Arguments none(name, arguments, {});
  }
  if (name == "safe") return input;
  if (name == "string") return Value(toString(input));
  if (name == "length" || name == "count") {
    switch (input.kind()) {
      case Value::Kind::String:
        // Counts code points and not bytes, so a letter with an accent that takes two bytes counts
        // once.
        return Value(static_cast<std::int64_t>(text::scalarCount(input.asString())));
      case Value::Kind::List:
        return Value(static_cast<std::int64_t>(input.items().size()));
      case Value::Kind::Dict:
        return Value(static_cast<std::int64_t>(input.dictData().entries.size()));
      case Value::Kind::Undefined:
        return Value(static_cast<std::int64_t>(0));
      default:
        fail("object of type '" + typeName(input) + "' has no len()", line);
    }
  }
  if (name == "default" || name == "d") {
    Arguments args(name, arguments, {"default_value", "boolean"});
    bool boolean = asBoolArgument(args, 1, false);
    // Normally only an undefined input is replaced. With the second argument true, falsy ones are
    // too, so ''|default('x', true) gives 'x'. Without a default value the result is an empty
    // string.
    if (input.isUndefined() || (boolean && !input.truthy())) return args.has(0) ? args.value(0) : Value(std::string());
    return input;
  }
  if (name == "tojson") {
    Arguments args("tojson", arguments, {"ensure_ascii", "indent", "separators", "sort_keys"});
    JsonOptions options;
    // Off unless asked for, so non-ASCII text is written as it is.
    options.ensureAscii = asBoolArgument(args, 0, false);
    if (args.has(1) && !args.value(1).isNone()) {
      const Value& indent = args.value(1);
      // Any indent other than none turns on line breaks, so an indent of 0 still puts each item on
      // its own line, with nothing before it.
      options.indented = true;
      if (indent.isString()) {
        options.indent = indent.asString();
      } else {
        std::int64_t width = requireInt(indent, "indent", line);
        if (width > 64) fail("tojson indent is too wide", line);
        // A negative width is treated as 0, which also keeps the cast to an unsigned size valid.
        options.indent = std::string(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), ' ');
      }
      // Drops the space after the comma, which would otherwise trail at the end of each line. It
      // is set before the separators are read, so explicit ones still win.
      options.itemSeparator = ",";
    }
    if (args.has(2) && !args.value(2).isNone()) {
      auto parts = iterate(args.value(2), line);
      if (parts.size() != 2 || !parts[0].isString() || !parts[1].isString()) {
        fail("tojson separators must be two strings", line);
      }
      options.itemSeparator = parts[0].asString();
      options.keySeparator = parts[1].asString();
    }
    options.sortKeys = asBoolArgument(args, 3, false);
    std::string out;
    dumpJson(input, options, out, limits().maxOutputBytes);
    return Value(std::move(out));
  }
  if (name == "trim") {
    Arguments args("trim", arguments, {"chars"});
    return Value(text::strip(toString(input), optionalString(args, 0, "trim", *this, line), true, true));
  }
  if (name == "upper") return Value(text::upper(toString(input)));
  if (name == "lower") return Value(text::lower(toString(input)));
  if (name == "capitalize") return Value(text::capitalize(toString(input)));
  // This is not the same function as the title() method, which uses pythonTitle.
  if (name == "title") return Value(text::title(toString(input)));
  if (name == "replace") {
    Arguments args("replace", arguments, {"old", "new", "count"});
    if (!args.has(0) || !args.has(1)) fail("replace() needs the old and the new text", line);
    std::int64_t count = args.has(2) && !args.value(2).isNone() ? requireInt(args.value(2), "count", line) : -1;
    // The input and both texts are printed first, so replacing in a number works: 101|replace(1,
    // 2) gives '202'.
    return Value(text::replace(toString(input), toString(args.value(0)), toString(args.value(1)), count,
                               limits().maxOutputBytes));
  }
  if (name == "escape" || name == "e") {
    std::string s = toString(input);
    std::string out;
    out.reserve(s.size());
    // Reads from `s` and writes to `out`, so the ampersands of the entities are not escaped again.
    // Bytes of multi-byte characters fall to the default and pass unchanged.
    for (char c : s) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&#34;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          out.push_back(c);
      }
    }
    // Needed because one character can become five bytes, as with the ampersand.
    checkStringSize(out.size());
    return Value(std::move(out));
  }
  if (name == "indent") {
    Arguments args("indent", arguments, {"width", "first", "blank"});
    if (!input.isString()) fail("indent needs a string, not " + typeName(input), line);
    std::string indentation;
    if (args.has(0) && args.value(0).isString()) {
      indentation = args.value(0).asString();
    } else {
      // The width defaults to 4 spaces. A string given instead is used as the indentation itself.
      std::int64_t width = args.has(0) ? requireInt(args.value(0), "width", line) : 4;
      if (width > 256) fail("indent width is too wide", line);
      indentation = std::string(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), ' ');
    }
    bool first = asBoolArgument(args, 1, false);
    bool blank = asBoolArgument(args, 2, false);
    std::string s = toString(input) + "\n";
    auto lines = text::splitLines(s, false);
    std::string out;
    // Both branches leave the first line alone and differ in the empty ones. With a width of 2,
    // the lines a, empty and b become a, empty and two spaces with b; with `blank` the empty line
    // gets two spaces as well.
    if (blank) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\n" + indentation;
        out += lines[i];
        checkStringSize(out.size());
      }
    } else if (!lines.empty()) {
      out = lines[0];
      for (std::size_t i = 1; i < lines.size(); ++i) {
        out += "\n";
        if (!lines[i].empty()) out += indentation;
        out += lines[i];
        checkStringSize(out.size());
      }
    }
    // The first line is indented only on request, since text is often inserted after an
    // indentation that is already there.
    if (first) out = indentation + out;
    checkStringSize(out.size());
    return Value(std::move(out));
  }
  if (name == "abs") {
    if (input.isFloat()) return Value(std::fabs(input.asFloat()));
    if (input.isNumber()) {
      // The lowest integer has no positive counterpart in 64 bits, so negating it would overflow.
      if (input.asInt() == std::numeric_limits<std::int64_t>::min()) fail("integer overflow", line);
      return Value(input.asInt() < 0 ? -input.asInt() : input.asInt());
    }
    fail("bad operand type for abs(): '" + typeName(input) + "'", line);
  }
  if (name == "int") {
    Arguments args("int", arguments, {"default", "base"});
    if (input.isUndefined()) fail("int() of an undefined value", line);
    // Returned for input that cannot be read as a number, which is therefore no error. An
    // undefined input does raise one.
    Value fallback = args.has(0) ? args.value(0) : Value(static_cast<std::int64_t>(0));
    if (input.isInt() || input.isBool()) return Value(input.asInt());
    if (input.isFloat()) {
      double f = std::trunc(input.asFloat());
      // The bound lies just below 2 ** 63, about 9.223e18, so the cast that follows is defined.
      // NaN and the infinities get the fallback.
      if (!std::isfinite(f) || std::fabs(f) >= 9.2e18) return fallback;
      return Value(static_cast<std::int64_t>(f));
    }
    if (input.isString()) {
      std::string s = text::strip(input.asString(), std::nullopt, true, true);
      std::string digits;
      for (char c : s) {
        // Underscores are dropped because Python allows them between digits: '1_000' reads as
        // 1000.
        if (c != '_') digits.push_back(c);
      }
      if (digits.empty()) return fallback;
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it on success, so an older error would
      // otherwise look like a new one.
      errno = 0;
      long long parsed = std::strtoll(digits.c_str(), &end, 10);
      // The whole text must be read: a NUL inside it would end strtoll's reading early.
      const char* whole = digits.c_str() + digits.size();
      if (errno == 0 && end == whole) return Value(static_cast<std::int64_t>(parsed));
      end = nullptr;
      // A second attempt for text with a point or an exponent: '3.7' gives 3 and '1e3' gives 1000.
      // An integer too long for 64 bits also comes here and is then stopped by the bound.
      double f = std::strtod(digits.c_str(), &end);
      if (end == whole && std::isfinite(f) && std::fabs(f) < 9.2e18) {
        return Value(static_cast<std::int64_t>(std::trunc(f)));
      }
    }
    return fallback;
  }
  if (name == "float") {
    Arguments args("float", arguments, {"default"});
    if (input.isUndefined()) fail("float() of an undefined value", line);
    Value fallback = args.has(0) ? args.value(0) : Value(0.0);
    if (input.isNumber()) return Value(input.asFloat());
    if (input.isString()) {
      std::string s = text::strip(input.asString(), std::nullopt, true, true);
      if (s.empty()) return fallback;
      char* end = nullptr;
      double f = std::strtod(s.c_str(), &end);
      // The whole text must have been read, so '1.5kg' gives the fallback. strtod also accepts
      // hexadecimal like '0x10', which Python's float does not, hence the search for an x.
      if (end == s.c_str() + s.size() && s.find_first_of("xX") == std::string::npos) return Value(f);
    }
    return fallback;
  }
  if (name == "round") {
    Arguments args("round", arguments, {"precision", "method"});
    std::int64_t precision = args.has(0) ? requireInt(args.value(0), "precision", line) : 0;
    std::string method = args.has(1) ? toString(args.value(1)) : "common";
    if (!input.isNumber()) fail("round needs a number", line);
    // Keeps the powers of ten below finite and the printed number within the buffer.
    if (precision < -300 || precision > 300) fail("round precision out of range", line);
    if (method == "common") {
      if (input.isInt() || input.isBool()) {
        // An integer has no decimals to round, so it stays an integer. A negative precision goes
        // on below and gives a float.
        if (precision >= 0) return Value(input.asInt());
      }
      double f = input.asFloat();
      if (!std::isfinite(f)) return Value(f);
      if (precision >= 0) {
        char buffer[720];  // 309 integer digits, the point and 300 decimals at most
        // Printing to the wanted number of decimals and reading back rounds the exact binary
        // value. 2.675 to two places gives 2.67, since the stored number lies slightly below
        // 2.675.
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision), f);
        return Value(std::strtod(buffer, nullptr));
      }
      double scale = std::pow(10.0, static_cast<double>(-precision));
      double scaled = f / scale;
      // For a negative precision the number is scaled down first. Halves go to the even neighbour
      // in the default rounding mode: 1250 with -2 is 12.5, then 12, then 1200.
      double rounded = std::nearbyint(scaled);
      return Value(rounded * scale);
    }
    if (method != "ceil" && method != "floor") fail("method must be 'common', 'ceil' or 'floor'", line);
    double scale = std::pow(10.0, static_cast<double>(precision));
    double v = input.asFloat() * scale;
    // The scaled value is rounded one way and scaled back: 2.341 with precision 2 and 'ceil' is
    // 234.1, then 235, then 2.35.
    return Value((method == "ceil" ? std::ceil(v) : std::floor(v)) / scale);
  }
  if (name == "first" || name == "last") {
    auto items = iterate(input, line);
    // An empty input gives undefined and no error, so it can be followed by the default filter.
    // For a string these filters give a character, for a dict a key.
    if (items.empty()) return Value();
    return name == "first" ? items.front() : items.back();
  }
  if (name == "list") {
    auto items = iterate(input, line);
    chargeIterations(items.size());
    return Value::list(std::move(items));
  }
  if (name == "items") {
    // An undefined input counts as an empty mapping, so a loop over its items does not run.
    if (input.isUndefined()) return Value::list({});
    if (!input.isDict()) fail("Can only get item pairs from a mapping.", line);
    // An empty set of arguments lets the filter share the dict method's code.
    CallArguments none;
    return callMethod(input, "items", none, line);
  }
  if (name == "reverse") {
    // Reverses code points and not bytes, which would break multi-byte characters. A string stays
    // a string, and other input becomes a list.
    if (input.isString()) {
      auto scalars = text::decode(input.asString());
      std::reverse(scalars.begin(), scalars.end());
      return Value(text::encode(scalars));
    }
    auto items = iterate(input, line);
    std::reverse(items.begin(), items.end());
    return Value::list(std::move(items));
  }
  if (name == "join") {
    Arguments args("join", arguments, {"d", "attribute"});
    std::string separator = args.has(0) ? toString(args.value(0)) : std::string();
    auto path = attributePath(args.has(1) ? args.value(1) : Value(), *this);
    auto items = iterate(input, line);
    chargeIterations(items.size());
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += separator;
      // With an attribute, each item is replaced by what the path leads to. An undefined result
      // prints as nothing, but its separator stays.
      Value item = path.empty() ? items[i] : sortKey(*this, items[i], path, true, line);
      appendString(out, item);
      checkStringSize(out.size());
    }
    return Value(std::move(out));
  }
  if (name == "sort") {
    Arguments args("sort", arguments, {"reverse", "case_sensitive", "attribute"});
    bool reverse = reverseArgument(args, 0, *this, line);
    bool caseSensitive = asBoolArgument(args, 1, false);
    auto path = attributePath(args.has(2) ? args.value(2) : Value(), *this);
    std::vector<std::pair<Value, Value>> keyed;
    for (auto& item : iterate(input, line)) {
      // The key has to be worked out before the item is moved into the pair, as moving leaves the
      // item empty.
      Value key = sortKey(*this, item, path, caseSensitive, line);
      keyed.emplace_back(std::move(key), std::move(item));
    }
    stableSort(*this, keyed, reverse, line);
    std::vector<Value> out;
    out.reserve(keyed.size());
    for (auto& [k, v] : keyed) out.push_back(std::move(v));
    return Value::list(std::move(out));
  }
  if (name == "dictsort") {
    Arguments args("dictsort", arguments, {"case_sensitive", "by", "reverse"});
    if (!input.isDict()) fail("You can only sort by either \"key\" or \"value\" of a mapping", line);
    bool caseSensitive = asBoolArgument(args, 0, false);
    std::string by = args.has(1) ? toString(args.value(1)) : "key";
    if (by != "key" && by != "value") fail("You can only sort by either \"key\" or \"value\"", line);
    bool reverse = reverseArgument(args, 2, *this, line);
    std::vector<std::pair<Value, Value>> keyed;
    for (const auto& [k, v] : input.dictData().entries) {
      // Only the key of the comparison is lowered. The pair in the result keeps the original key
      // and value, whichever of them is sorted by.
      Value key = by == "key" ? k : v;
      if (!caseSensitive && key.isString()) key = Value(text::lower(key.asString()));
      keyed.emplace_back(std::move(key), Value::tuple({k, v}));
    }
    stableSort(*this, keyed, reverse, line);
    std::vector<Value> out;
    for (auto& [k, v] : keyed) out.push_back(std::move(v));
    return Value::list(std::move(out));
  }
  if (name == "unique") {
    Arguments args("unique", arguments, {"case_sensitive", "attribute"});
    bool caseSensitive = asBoolArgument(args, 0, false);
    auto path = attributePath(args.has(1) ? args.value(1) : Value(), *this);
    std::vector<Value> seen;
    std::vector<Value> out;
    auto items = iterate(input, line);
    // Each item is searched for among the keys already seen, so the work grows with the square of
    // the input, and the charge follows: 50 items cost 50, but 640 cost 640 * 10 = 6400.
    chargeIterations(items.size() * std::max<std::size_t>(1, items.size() / 64));
    for (auto& item : items) {
      Value key = sortKey(*this, item, path, caseSensitive, line);
      // The first of several equal items is kept: ['a', 'A', 'b'] gives ['a', 'b'] unless the case
      // matters.
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(std::move(key));
      out.push_back(std::move(item));
    }
    return Value::list(std::move(out));
  }
  if (name == "min" || name == "max") {
    Arguments args(name, arguments, {"case_sensitive", "attribute"});
    bool caseSensitive = asBoolArgument(args, 0, false);
    auto path = attributePath(args.has(1) ? args.value(1) : Value(), *this);
    auto items = iterate(input, line);
    chargeIterations(items.size());
    if (items.empty()) return Value();
    std::size_t best = 0;
    Value bestKey = sortKey(*this, items[0], path, caseSensitive, line);
    for (std::size_t i = 1; i < items.size(); ++i) {
      Value key = sortKey(*this, items[i], path, caseSensitive, line);
      int c = compare(key, bestKey, line);
      // A strict comparison, so the earliest of several equal items wins.
      if (name == "min" ? c < 0 : c > 0) {
        best = i;
        bestKey = std::move(key);
      }
    }
    // Returns the item, not the key it was compared by, so its case and its other attributes are
    // kept.
    return items[best];
  }
  if (name == "sum") {
    Arguments args("sum", arguments, {"attribute", "start"});
    auto path = attributePath(args.has(0) ? args.value(0) : Value(), *this);
    // Starts from the integer 0 by default, so summing strings or lists needs a fitting start; 0 +
    // 'a' is an error from binaryOperation.
    Value total = args.has(1) ? args.value(1) : Value(static_cast<std::int64_t>(0));
    auto items = iterate(input, line);
    chargeIterations(items.size());
    for (const auto& item : items) {
      Value v = path.empty() ? item : sortKey(*this, item, path, true, line);
      total = charged(binaryOperation(BinaryOp::Add, total, v, limits(), line));
    }
    return total;
  }
  if (name == "attr") {
    Arguments args("attr", arguments, {"name"});
    // Goes through attribute() and not item(), so on a dict a method name comes before an entry of
    // the same name.
    return attribute(input, toString(args.value(0)), line);
  }
  if (name == "map") {
    auto items = iterate(input, line);
    chargeIterations(items.size());
    std::vector<Value> out;
    out.reserve(items.size());
    // Without a positional argument map looks up an attribute given by name; with one, that
    // argument names a filter to run on each item.
    bool byAttribute = arguments.positional.empty();
    if (byAttribute) {
      Arguments args("map", arguments, {"attribute", "default"});
      auto path = attributePath(args.value(0), *this);
      if (path.empty()) fail("map() needs a filter name or an attribute", line);
      for (const auto& item : items) {
        Value v = sortKey(*this, item, path, true, line);
        // The default replaces an undefined result only; a none that was found stays.
        if (v.isUndefined() && args.has(1)) v = args.value(1);
        out.push_back(std::move(v));
      }
      return Value::list(std::move(out));
    }
    std::string filter = toString(arguments.positional[0]);
    for (const auto& item : items) {
      // Built anew for each item because applyFilter takes its arguments by mutable reference, and
      // one item's call must not affect the next. The filter's own name is left out.
      CallArguments rest;
      rest.positional.assign(arguments.positional.begin() + 1, arguments.positional.end());
      rest.named = arguments.named;
      // Calls back into this function, so any filter can be mapped, with the remaining arguments
      // passed on.
      out.push_back(applyFilter(filter, item, rest, line));
    }
    return Value::list(std::move(out));
  }
  if (name == "select" || name == "reject" || name == "selectattr" || name == "rejectattr") {
    bool byAttribute = name == "selectattr" || name == "rejectattr";
    bool keep = name == "select" || name == "selectattr";
    // Index of the next argument to read. In selectattr('role', 'equalto', 'user') the path takes
    // the first, the test's name the second, and 'user' is left over for the test.
    std::size_t next = 0;
    std::vector<std::string> path;
    if (byAttribute) {
      if (arguments.positional.empty()) fail(std::string(name) + "() needs an attribute", line);
      path = attributePath(arguments.positional[0], *this);
      next = 1;
    }
    std::string test;
    if (arguments.positional.size() > next) test = toString(arguments.positional[next++]);
    auto items = iterate(input, line);
    chargeIterations(items.size());
    std::vector<Value> out;
    for (auto& item : items) {
      // The test sees the attribute, but what is kept or dropped is the whole item.
      Value subject = byAttribute ? sortKey(*this, item, path, true, line) : item;
      bool passed;
      if (test.empty()) {
        // Without a test the truth of the value decides, so select drops empty strings, zeros and
        // undefined values.
        passed = subject.truthy();
      } else {
        CallArguments rest;
        rest.positional.assign(arguments.positional.begin() + static_cast<std::ptrdiff_t>(next),
                               arguments.positional.end());
        rest.named = arguments.named;
        passed = applyTest(test, subject, rest, line);
      }
      // One comparison serves all four filters: select keeps the items that pass and reject the
      // ones that do not.
      if (passed == keep) out.push_back(std::move(item));
    }
    return Value::list(std::move(out));
  }
  fail("No filter named '" + std::string(name) + "'.", line);
}

}  // namespace kivo::kit_local_lm_template::detail
