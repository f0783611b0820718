#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::plugin_acp {

// The plugin's own string table "Localizable" (the English text is the key), looked up for the
// current locale. Texts shown to the client's user go through it.
struct ACPLocalization {
  ACPLocalization() = delete;

  static constexpr std::string_view bundleName = "KivoPluginACP_PluginACP.bundle";
  static constexpr std::string_view tableName = "Localizable";

  static std::string string(std::string_view key);

  // The plugin's resource folder beside the running executable (it may not exist; lookups then
  // give their keys).
  static const std::filesystem::path& bundle();

  // The localized "Input required: %@" with `question` put in place of the placeholder as it is:
  // the question is never read as a format.
  static std::string inputRequired(const std::string& question);

  // The localized note that the model reads only the first `sentBytes` of the prompt's
  // `totalBytes`, with the bytes left out and the total put in place of its two placeholders.
  static std::string promptShortened(std::int64_t sentBytes, std::int64_t totalBytes);
};

}  // namespace kivo::plugin_acp
