#include "KivoUI/Foundation/AppBundleInfo.hpp"

#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::kivo_ui {
namespace {

std::optional<std::string> textValue(const platform::defaults::DefaultsDictionary& list, const char* key) {
  const auto found = list.find(key);
  if (found == list.end()) return std::nullopt;
  if (const auto* text = found->second.as<std::string>()) return *text;
  return std::nullopt;
}

}  // namespace

AppBundleInfo::AppBundleInfo(const std::optional<std::string>& bundleIdentifier,
                             const platform::defaults::DefaultsDictionary& informationPropertyList)
    : name(textValue(informationPropertyList, "CFBundleName")
               .value_or(textValue(informationPropertyList, "CFBundleDisplayName").value_or("App"))),
      version(textValue(informationPropertyList, "CFBundleShortVersionString")),
      build(textValue(informationPropertyList, "CFBundleVersion")),
      bundleIdentifier(bundleIdentifier.value_or(placeholderBundleIdentifier)),
      description(textValue(informationPropertyList, "CFBundleGetInfoString")) {}

const std::optional<std::filesystem::path>& moduleBundle() {
  static const auto bundle =
      provider_theme::locateModuleResourceBundle("KivoUI_KivoUI.bundle", "com.vorlane.kivo.kivo-ui");
  return bundle;
}

}  // namespace kivo::kivo_ui
