/*
 * Writes a defaults value as readable text: the visitor picks the overload for the stored kind,
 * and arrays and dictionaries call PrintTo again for what they hold.
 */
#pragma once

#include <ostream>

#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::platform::defaults {

// Lets GoogleTest show values in failure messages and traces.
inline void PrintTo(const DefaultsValue& value, std::ostream* out) {
  struct Visitor {
    std::ostream* out;
    void operator()(bool v) const { *out << (v ? "true" : "false"); }
    void operator()(std::int64_t v) const { *out << v; }
    // The trailing r tells a real from an integer: 1.0 prints as 1r, the integer 1 as 1.
    void operator()(double v) const { *out << v << "r"; }
    void operator()(const std::string& v) const { *out << '"' << v << '"'; }
    void operator()(const DefaultsData& v) const { *out << "<" << v.size() << " bytes>"; }
    void operator()(const DefaultsDate& v) const {
      *out << "date(" << std::chrono::duration_cast<std::chrono::microseconds>(v.time_since_epoch()).count() << "us)";
    }
    void operator()(const DefaultsArray& v) const {
      *out << "[";
      for (const auto& item : v) {
        // A comma follows the last item too, so an array of 1 and 2 prints as [1,2,].
        PrintTo(item, out);
        *out << ",";
      }
      *out << "]";
    }
    void operator()(const DefaultsDictionary& v) const {
      *out << "{";
      for (const auto& [key, item] : v) {
        *out << '"' << key << "\":";
        PrintTo(item, out);
        *out << ",";
      }
      *out << "}";
    }
  };
  std::visit(Visitor{out}, value.storage());
}

}  // namespace kivo::platform::defaults
