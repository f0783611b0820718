// A property list from the preferences folder, XML or binary: reading fails only with
// PropertyListError, and whatever is read and can be written reads back, once written in the
// binary form, as a value that writes and reads back as itself (the first writing drops what the
// format cannot keep, such as a date's parts below the microsecond). Values holding a NaN, which
// equals nothing, are only written.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Defaults/PropertyList.hpp"

namespace defaults = kivo::platform::defaults;

namespace {

bool holdsNaN(const defaults::DefaultsValue& value) {
  if (const auto* number = value.as<double>()) return std::isnan(*number);
  if (const auto* array = value.as<defaults::DefaultsArray>()) {
    for (const auto& item : *array) {
      if (holdsNaN(item)) return true;
    }
  }
  if (const auto* dictionary = value.as<defaults::DefaultsDictionary>()) {
    for (const auto& [key, item] : *dictionary) {
      if (holdsNaN(item)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  defaults::DefaultsValue once;
  try {
    once = defaults::parsePropertyList(defaults::serializeBinaryPropertyList(defaults::parsePropertyList(bytes)));
  } catch (const defaults::PropertyListError&) {
    return 0;
  }
  const defaults::DefaultsValue twice = defaults::parsePropertyList(defaults::serializeBinaryPropertyList(once));
  if (!holdsNaN(once) && !(twice == once)) std::abort();
  return 0;
}
