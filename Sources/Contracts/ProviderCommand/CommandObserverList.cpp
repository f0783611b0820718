#include "ProviderCommand/CommandObserverList.hpp"

#include <algorithm>
#include <vector>

namespace kivo::provider_command {

struct CommandObserverList::State {
  std::vector<std::weak_ptr<Observer>> entries;
};

class CommandObserverList::Observer final : public CommandProvidingObserverHandle {
 public:
  Observer(std::weak_ptr<State> owner, CommandProviding::Observer callback)
      : owner_(std::move(owner)), callback_(std::move(callback)) {}

  void cancel() override {
    if (cancelled_) return;
    cancelled_ = true;
    auto owner = owner_.lock();
    if (!owner) return;
    std::erase_if(owner->entries, [this](const std::weak_ptr<Observer>& entry) {
      const auto observer = entry.lock();
      return !observer || observer.get() == this;
    });
  }

  bool isCancelled() const noexcept override { return cancelled_; }
  void call(CommandProvidingEvent event) const { callback_(event); }

 private:
  std::weak_ptr<State> owner_;
  CommandProviding::Observer callback_;
  bool cancelled_ = false;
};

CommandObserverList::CommandObserverList() : state_(std::make_shared<State>()) {}

std::shared_ptr<CommandProvidingObserverHandle> CommandObserverList::add(CommandProviding::Observer callback) {
  auto observer = std::make_shared<Observer>(state_, std::move(callback));
  state_->entries.push_back(observer);
  return observer;
}

void CommandObserverList::notify(CommandProvidingEvent event) {
  std::erase_if(state_->entries, [](const std::weak_ptr<Observer>& entry) { return entry.expired(); });
  const auto snapshot = state_->entries;
  for (const auto& entry : snapshot) {
    const auto observer = entry.lock();
    if (observer && !observer->isCancelled()) observer->call(event);
  }
}

std::size_t CommandObserverList::entryCount() const { return state_->entries.size(); }

}  // namespace kivo::provider_command
