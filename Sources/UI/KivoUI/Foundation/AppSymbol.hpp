#pragma once

#include <string>
#include <string_view>

namespace kivo::kivo_ui {

// An image of the platform's symbol set, named by its symbol.
struct SymbolImage {
  std::string systemName;
  bool operator==(const SymbolImage&) const = default;
};

// The symbols of media, navigation and status controls.
namespace AppSymbol {

inline constexpr std::string_view playFill = "play.fill";
inline constexpr std::string_view pauseFill = "pause.fill";
inline constexpr std::string_view backward = "backward";
inline constexpr std::string_view forward = "forward";
inline constexpr std::string_view chevronBackward = "chevron.backward";
inline constexpr std::string_view chevronForward = "chevron.forward";
inline constexpr std::string_view repeatOne = "repeat.1";
inline constexpr std::string_view repeatAll = "repeat";
inline constexpr std::string_view shuffle = "shuffle";
inline constexpr std::string_view musicNote = "music.note";
inline constexpr std::string_view musicNoteHouse = "music.note.house";
inline constexpr std::string_view musicNoteList = "music.note.list";
inline constexpr std::string_view folder = "folder";
inline constexpr std::string_view docText = "doc.text";
inline constexpr std::string_view photoOnRectangleFill = "photo.on.rectangle.fill";
inline constexpr std::string_view macwindow = "macwindow";
inline constexpr std::string_view arrowForwardCircle = "arrow.forward.circle";
inline constexpr std::string_view arrowUpCircle = "arrow.up.circle";
inline constexpr std::string_view arrowCounterclockwise = "arrow.counterclockwise";
inline constexpr std::string_view checkmark = "checkmark";
inline constexpr std::string_view xmarkCircleFill = "xmark.circle.fill";
inline constexpr std::string_view infoCircle = "info.circle";
inline constexpr std::string_view listBullet = "list.bullet";
inline constexpr std::string_view ellipsis = "ellipsis";
inline constexpr std::string_view heart = "heart";
inline constexpr std::string_view cloud = "cloud";
inline constexpr std::string_view storefront = "storefront";

// A new image of each of sixteen of the symbols at every call.
inline SymbolImage image(std::string_view symbol) { return {std::string(symbol)}; }
inline SymbolImage playFillImage() { return image(playFill); }
inline SymbolImage pauseFillImage() { return image(pauseFill); }
inline SymbolImage backwardImage() { return image(backward); }
inline SymbolImage forwardImage() { return image(forward); }
inline SymbolImage chevronBackwardImage() { return image(chevronBackward); }
inline SymbolImage chevronForwardImage() { return image(chevronForward); }
inline SymbolImage musicNoteImage() { return image(musicNote); }
inline SymbolImage musicNoteHouseImage() { return image(musicNoteHouse); }
inline SymbolImage xmarkCircleFillImage() { return image(xmarkCircleFill); }
inline SymbolImage infoCircleImage() { return image(infoCircle); }
inline SymbolImage listBulletImage() { return image(listBullet); }
inline SymbolImage ellipsisImage() { return image(ellipsis); }
inline SymbolImage heartImage() { return image(heart); }
inline SymbolImage arrowCounterclockwiseImage() { return image(arrowCounterclockwise); }
inline SymbolImage cloudImage() { return image(cloud); }
inline SymbolImage storefrontImage() { return image(storefront); }

}  // namespace AppSymbol

}  // namespace kivo::kivo_ui
