// A property list from the preferences folder, XML or binary: read fails only with
// PropertyListError, and whatever is read and can be written comes back the same through the
// binary form (compared as the written bytes, so that a NaN compares too).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Defaults/PropertyList.hpp"

namespace defaults = kivo::platform::defaults;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string written;
  try {
    written = defaults::serializeBinaryPropertyList(defaults::parsePropertyList(bytes));
  } catch (const defaults::PropertyListError&) {
    return 0;
  }
  if (defaults::serializeBinaryPropertyList(defaults::parsePropertyList(written)) != written) std::abort();
  return 0;
}
