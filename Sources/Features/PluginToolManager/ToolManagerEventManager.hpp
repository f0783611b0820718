#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderToolManager/ToolManagerEvent.hpp"
#include "ProviderToolManager/ToolManagerObserverHandle.hpp"

namespace kivo::plugin_tool_manager {

// The observers of one tool manager's events. Main actor only.
class ToolManagerEventManager final : public logging_kit::SuperLog<ToolManagerEventManager>,
                                      public std::enable_shared_from_this<ToolManagerEventManager> {
 public:
  using Observer = std::function<void(const provider_tool_manager::ToolManagerEvent&)>;

  static std::string emoji() { return "📣"; }

  // The observer gets every event sent after this call until the handle's cancel(); releasing the
  // handle without cancel() leaves it registered. A handle that outlives the manager does nothing.
  [[nodiscard]] std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> addObserver(Observer observer);
  // Calls every observer with the event, synchronously. Observers added or cancelled by a callback
  // take effect from the next event.
  void emit(const provider_tool_manager::ToolManagerEvent& event) const;

 private:
  std::unordered_map<platform::foundation::UUID, Observer> observers_;
};

// The handle addObserver returns: the first cancel() removes the observer, later ones do nothing.
using ToolManagerServiceObserverHandle = platform::observation::CancelOnceHandle;

}  // namespace kivo::plugin_tool_manager
