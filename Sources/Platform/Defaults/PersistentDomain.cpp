#include "Platform/Defaults/PersistentDomain.hpp"

#include <stdexcept>
#include <system_error>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::platform::defaults {

std::optional<DefaultsDictionary> persistentDomain(const std::string& domain) {
  std::filesystem::path file;
  try {
    file = UserDefaults(domain).fileURL();
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  if (file.empty()) return std::nullopt;
  std::error_code error;
  // A write of the domain still on its way is what its file is about to hold.
  const auto bytes = paths::readFileAsWritten(file, error);
  if (!bytes) return std::nullopt;
  try {
    DefaultsValue root = parsePropertyList(*bytes);
    if (auto* dictionary = root.as<DefaultsDictionary>()) return std::move(*dictionary);
  } catch (const PropertyListError&) {
  }
  return std::nullopt;
}

}  // namespace kivo::platform::defaults
