#pragma once

#include <any>
#include <optional>
#include <string>
#include <unordered_map>

namespace kivo::platform::notifications {

// The extra values of a notification, by key.
using UserInfo = std::unordered_map<std::string, std::any>;

// A posted notification: its name, the identity of the object that sent it (none for most
// notifications of this system) and an optional user-info map ("none" and "empty" differ).
struct Notification {
  std::string name;
  const void* object = nullptr;
  std::optional<UserInfo> userInfo;

  // The user-info value under `key` when it is there and holds a T; null otherwise.
  template <class T>
  const T* userInfoValue(const std::string& key) const {
    if (!userInfo) return nullptr;
    auto found = userInfo->find(key);
    return found == userInfo->end() ? nullptr : std::any_cast<T>(&found->second);
  }
};

}  // namespace kivo::platform::notifications
