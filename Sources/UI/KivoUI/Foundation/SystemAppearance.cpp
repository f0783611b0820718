/*
 * Answers whether the desktop is dark and wants less motion, and supplies the colours, image views
 * and text copying that the UI takes from the platform. The appearance questions go to the
 * installed source first, and only the colour scheme falls back to the stored defaults. Nothing is
 * cached, so callers compare answers themselves to detect a change.
 */
#include "KivoUI/Foundation/SystemAppearance.hpp"

#include <cstdint>
#include <span>
#include <system_error>

#include "KivoUICore/ContentImage.hpp"
#include "KivoUICore/Views.hpp"

#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Defaults/PersistentDomain.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::kivo_ui {
namespace {

constexpr const char* interfaceStyleKey = "AppleInterfaceStyle";

// Treats a missing and an empty value alike, and copies the text so the result does not depend on
// the pointer.
std::optional<std::string> nonEmpty(const std::string* value) {
  if (value && !value->empty()) return *value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SystemAppearanceResolver::interfaceStyle() {
  const auto standard = platform::defaults::UserDefaults::standard();
  standard->synchronize();
  if (const auto global = platform::defaults::persistentDomain(platform::defaults::globalDomain)) {
    const auto entry = global->find(interfaceStyleKey);
    if (entry != global->end()) {
      if (auto style = nonEmpty(entry->second.as<std::string>())) return style;
    }
  }
  const auto standardValue = standard->stringForKey(interfaceStyleKey);
  return nonEmpty(standardValue ? &*standardValue : nullptr);
}

ColorScheme SystemAppearanceResolver::colorScheme() {
  if (const auto source = platform::appearance::installedSystemAppearanceSource()) {
    // The outer test asks whether there is an answer, the inner one what it is: an answer of false
    // means light and skips the defaults.
    if (const auto dark = source->prefersDark()) return *dark ? ColorScheme::dark : ColorScheme::light;
  }
  const auto style = interfaceStyle();
  if (!style) return ColorScheme::light;
  // Lower-casing first makes Dark and DARK both match.
  return platform::unicode::lowercased(*style).find("dark") != std::string::npos ? ColorScheme::dark
                                                                                 : ColorScheme::light;
}

bool SystemAppearanceResolver::reducesMotion() {
  const auto source = platform::appearance::installedSystemAppearanceSource();
  const auto animations = source ? source->animationsEnabled() : std::nullopt;
  // Three cases: no answer and animations on both give false; only an explicit off gives true.
  return animations && !*animations;
}

namespace KivoPlatform {

DynamicColor primaryColor() { return {{0, 0, 0, 0.85}, {1, 1, 1, 0.85}}; }
DynamicColor secondaryColor() { return {{0, 0, 0, 0.5}, {1, 1, 1, 0.55}}; }
DynamicColor faintPrimary() { return primaryColor().withOpacity(0.06); }
DynamicColor lightPrimary() { return primaryColor().withOpacity(0.12); }
DynamicColor dimmedSecondary() { return secondaryColor().withOpacity(0.6); }
// Channels run from 0 to 1, so 30.0 / 255 is about 0.118; integer division would give 0.
DynamicColor controlBackground() { return {{1, 1, 1, 1}, {30.0 / 255, 30.0 / 255, 30.0 / 255, 1}}; }
ui_core::AnyView image(std::shared_ptr<const ui_core::ImageBitmap> picture) {
  return ui_core::Image(std::move(picture));
}

std::optional<ui_core::AnyView> image(const std::filesystem::path& file) {
  std::error_code error;
  const auto bytes = platform::paths::readFile(file, error);
  if (!bytes) return std::nullopt;
  // The span only borrows the file's bytes, which stay alive in this function until decoding is
  // done.
  auto decoded = ui_core::decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!decoded) return std::nullopt;
  return image(std::make_shared<const ui_core::ImageBitmap>(std::move(*decoded)));
}

DynamicColor textBackground() { return {{1, 1, 1, 1}, {30.0 / 255, 30.0 / 255, 30.0 / 255, 1}}; }

}  // namespace KivoPlatform

void KivoPasteboard::copy(const std::string& text) {
  auto& board = platform::pasteboard::Pasteboard::general();
  // Clearing comes first, since the other order would erase the text just set.
  board.clearContents();
  board.setString(text, platform::pasteboard::Pasteboard::stringType);
}

}  // namespace kivo::kivo_ui
