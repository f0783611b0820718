/*
 * Keeps callbacks in a map under random ids and passes events to them; a handle removes its own
 * entry.
 */
#include "PluginToolManager/ToolManagerEventManager.hpp"

#include <utility>

namespace kivo::plugin_tool_manager {

using platform::foundation::UUID;
using provider_tool_manager::ToolManagerEvent;
using provider_tool_manager::ToolManagerObserverHandle;

std::shared_ptr<ToolManagerObserverHandle> ToolManagerEventManager::addObserver(Observer observer) {
  const UUID observationID = UUID::random();
  observers_.emplace(observationID, std::move(observer));
  // weak_from_this() is empty unless a shared_ptr owns the manager, and cancel() would then remove
  // nothing.
  return std::make_shared<ToolManagerServiceObserverHandle>([weak = weak_from_this(), observationID] {
    if (auto manager = weak.lock()) manager->observers_.erase(observationID);
  });
}

void ToolManagerEventManager::emit(const ToolManagerEvent& event) const {
  // Looping over a copy keeps the iterators valid when a callback changes observers_.
  const auto snapshot = observers_;
  for (const auto& [observationID, observer] : snapshot) observer(event);
}

}  // namespace kivo::plugin_tool_manager
