#pragma once

namespace kivo::provider_tool_manager {

// Ends the tool-manager observation it was returned for; a second cancel() does nothing. Dropping
// the handle without cancel() leaves the observation in place.
class ToolManagerObserverHandle {
 public:
  virtual ~ToolManagerObserverHandle() = default;
  virtual void cancel() = 0;
};

// The same for a job observation.
class ToolJobObserverHandle {
 public:
  virtual ~ToolJobObserverHandle() = default;
  virtual void cancel() = 0;
};

}  // namespace kivo::provider_tool_manager
