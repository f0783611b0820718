/*
 * Checks the two built-in strings on first use and derives the configuration file's path from a
 * group name. Each string passes through one check into a function-local static, so a rejected
 * value is logged at that first call alone and later calls return the stored result.
 */
#include "KivoFinder/FinderBundle.hpp"

#include "KivoFinder/FinderSync.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::kivo_finder {
namespace {

using platform::log::pub;

std::optional<std::string> checkedOnce(std::string_view key, std::string_view value) {
  auto accepted = acceptedBundleValue(value);
  if (!accepted) {
    finderLogger().error(pub(FinderSync::t()), "扩展的构建值 ", pub(std::string(key)), " 无效，菜单不提供任何项目");
  }
  return accepted;
}

}  // namespace

std::optional<std::string> acceptedBundleValue(std::string_view value) {
  if (value.empty() || value.find("$(") != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

const std::optional<std::string>& appGroupIdentifier() {
  static const std::optional<std::string> value = checkedOnce("KivoAppGroupIdentifier", KIVO_FINDER_APP_GROUP);
  return value;
}

const std::optional<std::string>& appURLScheme() {
  static const std::optional<std::string> value = checkedOnce("KivoURLScheme", KIVO_FINDER_URL_SCHEME);
  return value;
}

std::optional<std::filesystem::path> configFileURL(std::string_view group) {
  auto folder = platform::paths::preferencesDirectory();
  // Absence here means only that no preferences folder was found; whether the file exists is not
  // looked at.
  if (!folder) return std::nullopt;
  return *folder / std::string(group) / std::string(configFilename);
}

}  // namespace kivo::kivo_finder
