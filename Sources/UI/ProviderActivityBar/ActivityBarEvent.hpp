#pragma once

#include <optional>
#include <string>

namespace kivo::provider_activity_bar {

// What the activity bar's observers receive.
struct ActivityBarEvent {
  enum class Kind {
    // The active entry changed; `activeItemID` is the new one, absent when none is active.
    activeItemChanged,
    // The list of entries was replaced.
    itemsChanged,
  };

  Kind kind = Kind::itemsChanged;
  std::optional<std::string> activeItemID;

  static ActivityBarEvent activeItemChanged(std::optional<std::string> id) {
    return ActivityBarEvent{Kind::activeItemChanged, std::move(id)};
  }
  static ActivityBarEvent itemsChanged() { return ActivityBarEvent{Kind::itemsChanged, std::nullopt}; }

  friend bool operator==(const ActivityBarEvent&, const ActivityBarEvent&) = default;
};

}  // namespace kivo::provider_activity_bar
