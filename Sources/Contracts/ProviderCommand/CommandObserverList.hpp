#pragma once

#include <cstddef>
#include <memory>

#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::provider_command {

// The observations of one registry, oldest first. The list holds each observation weakly: the
// handle given to the caller is its only strong reference, and a handle holds the list weakly, so
// neither keeps the other alive. Main actor only.
class CommandObserverList {
 public:
  CommandObserverList();
  CommandObserverList(const CommandObserverList&) = delete;
  CommandObserverList& operator=(const CommandObserverList&) = delete;

  // Appends an observation. cancel() on the handle marks it cancelled and removes its entry (and
  // entries of released handles) at once; releasing the handle stops the callback, and the entry
  // goes at the next notification.
  [[nodiscard]] std::shared_ptr<CommandProvidingObserverHandle> add(CommandProviding::Observer callback);

  // Drops the entries of released handles, then calls, in order, each observation of a snapshot of
  // the list that is still alive and not cancelled at the moment of its call. An observation added
  // meanwhile is not called for this event; a callback may change the registry again, which then
  // notifies at once, inside this call.
  void notify(CommandProvidingEvent event);

  // Entries in the list, released ones included until they are dropped.
  std::size_t entryCount() const;

 private:
  struct State;
  class Observer;
  std::shared_ptr<State> state_;
};

}  // namespace kivo::provider_command
