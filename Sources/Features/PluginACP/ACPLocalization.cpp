/*
 * Looks up texts by their English key and fills placeholders by plain search and replace, so a
 * translation lacking a placeholder is returned without that value rather than failing.
 */
#include "PluginACP/ACPLocalization.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::plugin_acp {

std::string ACPLocalization::string(std::string_view key) {
  return localization_kit::KivoLocalization::string(key, bundle(), tableName, localization_kit::Locale::current());
}

const std::filesystem::path& ACPLocalization::bundle() {
  // Worked out on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const std::filesystem::path located = localization_kit::KivoLocalization::bundleBesideExecutable(bundleName);
  return located;
}

std::string ACPLocalization::inputRequired(const std::string& question) {
  std::string text = string("Input required: %@");
  const auto placeholder = text.find("%@");
  if (placeholder == std::string::npos) return text;
  text.replace(placeholder, 2, question);
  return text;
}

std::string ACPLocalization::promptShortened(std::int64_t sentBytes, std::int64_t totalBytes) {
  std::string text = string("The prompt is longer than the model can read beside the conversation: %lld of %lld "
                            "bytes of the prompt were left out, and the model reads only its beginning.");
  // The bytes left out go in first, then the total: 1000 sent of 5000 puts in 4000, then 5000.
  // Each replacement removes one placeholder, so the next search finds the following one.
  for (const auto value : {totalBytes - sentBytes, totalBytes}) {
    const auto placeholder = text.find("%lld");
    if (placeholder == std::string::npos) break;
    text.replace(placeholder, 4, std::to_string(value));
  }
  return text;
}

}  // namespace kivo::plugin_acp
