#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivo::provider_activity_bar {

// One entry of the activity bar, told apart from the others by `id` only (the record as a whole is
// not comparable).
struct ActivityBarItem {
  enum class ActivationState { activated, deactivated };

  std::string id;
  // Shown as the icon button's label.
  std::string title;
  std::string systemImage;
  // Position: lower values come first.
  std::int64_t order = 0;
  // Carried for the contributor; the service never reads it.
  std::optional<std::string> ownerPluginID;
  // Carried for the workbench root view: whether the content footer / header stays while this
  // entry is active.
  bool preservesContentFooter = false;
  bool preservesContentHeader = false;
  // Called on the main actor when this entry becomes active or stops being active.
  std::function<void(ActivationState)> onActivationChanged;
};

}  // namespace kivo::provider_activity_bar
