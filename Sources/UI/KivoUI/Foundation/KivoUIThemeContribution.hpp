#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"

namespace kivo::kivo_ui {

// Where a theme stands in the catalog: by plugin order, then by theme id in the order of Unicode
// scalar values of the id's canonically composed (NFC) form. Ids that differ only in composition
// ("é" as one scalar or as "e" and a combining accent) are the same id here: equal, and hashed
// alike.
struct ThemeSortKey {
  std::int64_t pluginOrder = 0;
  std::string themeId;

  bool operator==(const ThemeSortKey& other) const { return (*this <=> other) == 0; }
  std::weak_ordering operator<=>(const ThemeSortKey& other) const;
};

// The editor-theme and file-icon-theme providers that travel with a theme. The registry keeps them
// with the contribution and never reads them.
struct ThemeAttachments {
  std::shared_ptr<void> editorThemeContributor;
  std::shared_ptr<void> fileIconThemeContributor;
};

// One theme of the registry's catalog: a chrome theme, the names and icon it is listed under (read
// from the chrome theme once, when the record is made), the code editor's theme id, an optional UI
// theme (absent: the registry shows the chrome theme through a ChromeToUIThemeAdapter) and the
// attachments. Identified by `id()`, the chrome theme's identifier. An immutable value; copies
// share the themes and attachments.
class KivoUIThemeContribution {
 public:
  static constexpr std::int64_t lastPluginOrder = std::numeric_limits<std::int64_t>::max();

  // Sorts last: the key is (lastPluginOrder, the chrome theme's identifier); no UI theme.
  KivoUIThemeContribution(ChromeThemePtr chromeTheme, std::string editorThemeId, ThemeAttachments attachments = {});
  // The key is kept as given, even when its theme id is not the chrome theme's identifier.
  KivoUIThemeContribution(ThemeSortKey sortKey, ChromeThemePtr chromeTheme, std::string editorThemeId,
                          UIThemePtr uiTheme, ThemeAttachments attachments = {});

  // The built-in fallback: a new KivoFallbackChromeTheme with a new KivoDefaultTheme, both made now
  // (so their colours are those of the appearance of this moment), the editor theme "xcode-dark" and
  // the last place.
  static KivoUIThemeContribution fallback();

  const ThemeSortKey& sortKey() const noexcept { return sortKey_; }
  const std::string& id() const noexcept { return id_; }
  const std::string& displayName() const noexcept { return displayName_; }
  const std::string& compactName() const noexcept { return compactName_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& iconName() const noexcept { return iconName_; }
  Color iconColor() const noexcept { return iconColor_; }
  const ChromeThemePtr& chromeTheme() const noexcept { return chromeTheme_; }
  const std::string& editorThemeId() const noexcept { return editorThemeId_; }
  // Null when the contribution has none.
  const UIThemePtr& uiTheme() const noexcept { return uiTheme_; }
  const ThemeAttachments& attachments() const noexcept { return attachments_; }
  // The chrome theme's appearance, asked afresh.
  ThemeAppearanceKind appearanceKind() const { return chromeTheme_->appearanceKind(); }

 private:
  ThemeSortKey sortKey_;
  std::string id_;
  std::string displayName_;
  std::string compactName_;
  std::string description_;
  std::string iconName_;
  Color iconColor_;
  ChromeThemePtr chromeTheme_;
  std::string editorThemeId_;
  UIThemePtr uiTheme_;
  ThemeAttachments attachments_;
};

}  // namespace kivo::kivo_ui

template <>
struct std::hash<kivo::kivo_ui::ThemeSortKey> {
  std::size_t operator()(const kivo::kivo_ui::ThemeSortKey& key) const noexcept;
};
