#pragma once

#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "KivoUICore/AnyEquatable.hpp"
#include "KivoUICore/Font.hpp"
#include "KivoUICore/MotionPreference.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {

// A key of a value that views of a subtree read from their environment:
//   struct CardStyleKey { using Value = CardStyle; static Value defaultValue() { return CardStyle::glass; } };
// Values are compared with ==, so a write of an equal value re-evaluates nothing.
template <class K>
concept EnvironmentKey = requires {
  typename K::Value;
  { K::defaultValue() };
};

// The values a view inherits from its ancestors. The common ones are fields; the others are
// held by their key type. Copying is cheap: keyed values are shared and replaced, never changed.
// Where a text cut at its line limit loses what does not fit: at its end or in its middle (a path, a
// long name whose end matters).
enum class TruncationMode { tail, middle };

struct EnvironmentValues {
  ColorScheme colorScheme = ColorScheme::light;
  KivoMotionPreference motionPreference;
  // The system's reduce-motion setting, which the host writes at the root.
  bool systemReduceMotion = false;
  // False inside a disabled subtree: a disabled ancestor disables all its descendants.
  bool isEnabled = true;
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<int> lineLimit;
  TruncationMode truncationMode = TruncationMode::tail;
  // How the lines of a text that wraps sit against each other; unset: leading.
  std::optional<HorizontalAlignment> multilineTextAlignment;
  // How far a text cut at its line limit may shrink its font to fit instead (1: not at all).
  double minimumScaleFactor = 1;
  // The accent the controls and marks of a subtree take in place of the platform's; unset: none.
  std::optional<Color> tint;
  double displayScale = 1;

  // The preference views act on: the system flag joins the environment's.
  KivoMotionPreference effectiveMotionPreference() const {
    return ui_core::effectiveMotionPreference(systemReduceMotion, motionPreference);
  }

  template <EnvironmentKey K>
  typename K::Value get() const {
    for (const auto& entry : keyed_)
      if (entry.key == std::type_index(typeid(K))) return *entry.value.template get<typename K::Value>();
    return K::defaultValue();
  }

  template <EnvironmentKey K>
  void set(typename K::Value value) {
    AnyEquatable boxed(std::move(value));
    for (auto& entry : keyed_)
      if (entry.key == std::type_index(typeid(K))) {
        entry.value = std::move(boxed);
        return;
      }
    keyed_.push_back({std::type_index(typeid(K)), std::move(boxed)});
  }

  bool operator==(const EnvironmentValues& other) const;

 private:
  struct Entry {
    std::type_index key;
    AnyEquatable value;
  };
  std::vector<Entry> keyed_;
};

}  // namespace kivo::ui_core
