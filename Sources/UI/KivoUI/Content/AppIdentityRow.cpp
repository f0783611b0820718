/*
 * Drops blank facts when a row is made and later draws the title and the facts as one line. The
 * drawing does no filtering, so a row filled in directly instead of through make shows a separator
 * before a blank entry too.
 */
#include "KivoUI/Content/AppIdentityRow.hpp"

#include <algorithm>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {
// Whether some character of the text starts with a code point that is not white space.
bool hasVisibleCharacter(const std::string& text) {
  const auto boundaries = platform::unicode::graphemeBoundaries(text);
  return std::any_of(boundaries.begin(), boundaries.end(), [&](std::size_t start) {
    // An offset equal to the size starts no character, so it is ruled out before decoding. Empty
    // text therefore counts as blank.
    return start < text.size() && !platform::unicode::isWhitespaceOrNewline(platform::unicode::decodeUTF8(text, start).value);
  });
}
}  // namespace

AppIdentityRow AppIdentityRow::make(std::string title, std::vector<std::string> metadata, std::optional<Color> titleColor,
                                    std::optional<Color> metadataColor) {
  // The kept entries stay in order: {"a", " ", "b"} becomes {"a", "b"}. The title is not checked.
  std::erase_if(metadata, [](const std::string& entry) { return !hasVisibleCharacter(entry); });
  return {std::move(title), std::move(metadata), titleColor, metadataColor};
}

AnyView AppIdentityRow::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const Color factColor = metadataColor.value_or(theme->textSecondary());
  std::vector<AnyView> children{Text(title)
                                    .font(DesignTokens::Typography::caption.weighted(FontWeight::medium))
                                    .foregroundColor(titleColor.value_or(theme->textPrimary()))
                                    .lineLimit(1)};
  // Each entry after its separator, identified by its place among the kept entries.
  for (const auto& entry : metadata) {
    // The dot goes before each entry, so a title without facts has no stray dot and two facts give
    // five children.
    children.push_back(LocalizedText("·").foregroundColor(factColor));
    children.push_back(Text(entry).font(DesignTokens::Typography::caption2).foregroundColor(factColor).lineLimit(1));
  }
  return HStack(std::move(children), {.spacing = 4});
}

}  // namespace kivo::kivo_ui
