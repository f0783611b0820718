#pragma once

namespace kivo::ui_core {

// The user's motion preference as views read it from their environment; all false by default.
struct KivoMotionPreference {
  bool reduceMotion = false;
  bool disableAnimations = false;
  bool disableListAnimations = false;

  constexpr bool allowsAnimations() const { return !reduceMotion && !disableAnimations; }
  constexpr bool allowsListAnimations() const { return allowsAnimations() && !disableListAnimations; }

  // The preference a subtree gets when it sets only one field of the inherited one.
  constexpr KivoMotionPreference disablingAnimations(bool disabled) const {
    return {reduceMotion, disabled, disableListAnimations};
  }
  constexpr KivoMotionPreference disablingListAnimations(bool disabled) const {
    return {reduceMotion, disableAnimations, disabled};
  }

  bool operator==(const KivoMotionPreference&) const = default;
};

// The effective preference of a view: the system's reduce-motion setting joins the environment's
// own reduceMotion; the other two fields are the environment's.
constexpr KivoMotionPreference effectiveMotionPreference(bool systemReduceMotion,
                                                         const KivoMotionPreference& environment) {
  return {systemReduceMotion || environment.reduceMotion, environment.disableAnimations,
          environment.disableListAnimations};
}

}  // namespace kivo::ui_core
