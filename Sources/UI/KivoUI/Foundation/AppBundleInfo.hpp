#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::kivo_ui {

// An application's name and version as its bundle describes them.
struct AppBundleInfo {
  // The identifier given to a bundle that has none.
  static constexpr const char* placeholderBundleIdentifier = "com.vorlane.kivo.unidentified-bundle";

  // Reads the bundle's information property list, where only text values count: the name is
  // "CFBundleName", else "CFBundleDisplayName", else "App" (an empty text counts as a name);
  // version, build and description are "CFBundleShortVersionString", "CFBundleVersion" and
  // "CFBundleGetInfoString", or none. Never fails.
  AppBundleInfo(const std::optional<std::string>& bundleIdentifier,
                const platform::defaults::DefaultsDictionary& informationPropertyList);
  AppBundleInfo(std::string name, std::optional<std::string> version, std::optional<std::string> build,
                std::string bundleIdentifier, std::optional<std::string> description)
      : name(std::move(name)),
        version(std::move(version)),
        build(std::move(build)),
        bundleIdentifier(std::move(bundleIdentifier)),
        description(std::move(description)) {}

  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> build;
  std::string bundleIdentifier;
  std::optional<std::string> description;

  bool operator==(const AppBundleInfo&) const = default;
};

// The view library's resource folder "KivoUI_KivoUI.bundle" beside the running executable, found
// at the first call and the same answer afterwards. A missing folder is logged once and gives none;
// the library's texts then show their keys and the process goes on.
const std::optional<std::filesystem::path>& moduleBundle();

}  // namespace kivo::kivo_ui
