/*
 * Orders and hashes the catalog's keys and builds its records. Comparison and hashing put theme
 * ids through the same composition step, which keeps equal keys on equal hashes. Both the shorter
 * constructor and fallback() end in the full constructor, the one place where the listed names are
 * read from the chrome theme.
 */
#include "KivoUI/Foundation/KivoUIThemeContribution.hpp"

#include <algorithm>

#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "Platform/Unicode/Normalization.hpp"

namespace kivo::kivo_ui {
namespace {

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// ASCII.
bool isASCII(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is its own composed form; the byte order of UTF-8 is the order of its scalars.
std::string composed(const std::string& text) {
  return isASCII(text) ? text : platform::unicode::canonicalComposition(text);
}

}  // namespace

std::weak_ordering ThemeSortKey::operator<=>(const ThemeSortKey& other) const {
  if (pluginOrder != other.pluginOrder) return pluginOrder <=> other.pluginOrder;
  // Settles byte-equal ids without composing either; ids that differ in bytes may still compose to
  // the same text below.
  if (themeId == other.themeId) return std::weak_ordering::equivalent;
  const int order = composed(themeId).compare(composed(other.themeId));
  return order < 0   ? std::weak_ordering::less
         : order > 0 ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

// `chromeTheme` must not be null, and it is copied rather than moved into the call: argument order
// isn't fixed, so a move could empty it before identifier() is read for the key.
KivoUIThemeContribution::KivoUIThemeContribution(ChromeThemePtr chromeTheme, std::string editorThemeId,
                                                 ThemeAttachments attachments)
    : KivoUIThemeContribution(ThemeSortKey{lastPluginOrder, chromeTheme->identifier()}, chromeTheme,
                              std::move(editorThemeId), nullptr, std::move(attachments)) {}

// Relies on chromeTheme_ being declared after the members read from the parameter. Members are
// initialised in declaration order, so declaring it earlier would move the pointer away before
// those reads.
KivoUIThemeContribution::KivoUIThemeContribution(ThemeSortKey sortKey, ChromeThemePtr chromeTheme,
                                                 std::string editorThemeId, UIThemePtr uiTheme,
                                                 ThemeAttachments attachments)
    : sortKey_(std::move(sortKey)),
      id_(chromeTheme->identifier()),
      displayName_(chromeTheme->displayName()),
      compactName_(chromeTheme->compactName()),
      description_(chromeTheme->description()),
      iconName_(chromeTheme->iconName()),
      iconColor_(chromeTheme->iconColor()),
      chromeTheme_(std::move(chromeTheme)),
      editorThemeId_(std::move(editorThemeId)),
      uiTheme_(std::move(uiTheme)),
      attachments_(std::move(attachments)) {}

KivoUIThemeContribution KivoUIThemeContribution::fallback() {
  auto chrome = std::make_shared<const KivoFallbackChromeTheme>();
  auto ui = std::make_shared<const KivoDefaultTheme>();
  // Takes the identifier while `chrome` still holds the theme; the return below moves it out.
  ThemeSortKey key{lastPluginOrder, chrome->identifier()};
  return {std::move(key), std::move(chrome), "xcode-dark", std::move(ui), {}};
}

}  // namespace kivo::kivo_ui

std::size_t std::hash<kivo::kivo_ui::ThemeSortKey>::operator()(const kivo::kivo_ui::ThemeSortKey& key) const noexcept {
  const std::size_t order = std::hash<std::int64_t>{}(key.pluginOrder);
  // Hashing the raw bytes would give the two spellings of "é" different hashes although their keys
  // compare equal, and an unordered container could then miss an entry.
  const std::size_t id = std::hash<std::string>{}(kivo::kivo_ui::composed(key.themeId));
  return order ^ (id + 0x9e3779b97f4a7c15ULL + (order << 6) + (order >> 2));
}
