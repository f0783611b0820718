/*
 * Turns the effective provider id into an on/off flag and runs a closure for the resulting state.
 * The observer subscribes to the quota capability and passes each id to the gate, then reads the
 * flag back to choose the closure. No provider id turns the gate off.
 */
#include "PluginLLMProviderMiniMax/MiniMaxSelectionGate.hpp"

#include <utility>

#include "Platform/Async/MainActor.hpp"

namespace kivo::plugin_llm_provider_minimax {

const std::set<std::string>& MiniMaxSelectionGate::acceptedProviderIDs() {
  static const std::set<std::string> ids{"minimax-tokenplan", "minimax-tokenplan-anthropic", "minimax-responses"};
  return ids;
}

void MiniMaxSelectionGate::set(bool enabled) {
  // Announced while isEnabled_ still holds the old value; an unchanged value is not announced.
  if (enabled != isEnabled_) announceWillChange();
  isEnabled_ = enabled;
}

void MiniMaxSelectionGate::update(const std::optional<std::string>& providerID) {
  if (!providerID) {
    set(false);
    return;
  }
  platform::async::assertMainActor("MiniMaxSelectionGate::update");
  set(acceptedProviderIDs().contains(*providerID));
}

MiniMaxSelectionObserver::MiniMaxSelectionObserver(std::shared_ptr<MiniMaxQuotaCapability> capability,
                                                   std::shared_ptr<MiniMaxSelectionGate> gate,
                                                   std::function<void()> onSelect, std::function<void()> onDeselect)
    : capability_(std::move(capability)),
      gate_(std::move(gate)),
      onSelect_(std::move(onSelect)),
      onDeselect_(std::move(onDeselect)) {}

void MiniMaxSelectionObserver::start() {
  // Without this a second start() would leave two subscriptions, and each change would run the
  // closures twice.
  if (handle_) handle_->cancel();
  std::weak_ptr<MiniMaxSelectionObserver> weak = weak_from_this();
  handle_ = capability_->observe([weak](const std::optional<std::string>& providerID) {
    if (auto self = weak.lock()) self->providerDidChange(providerID);
  });
  // observe reports only later changes, so the present value is applied by hand.
  providerDidChange(capability_->effectiveProviderID());
}

void MiniMaxSelectionObserver::stop() {
  if (handle_) handle_->cancel();
  handle_.reset();
}

void MiniMaxSelectionObserver::providerDidChange(const std::optional<std::string>& providerID) {
  // The gate goes first because the choice below reads it. A change from one accepted id to
  // another runs onSelect_ again, though the flag stays true.
  gate_->update(providerID);
  if (gate_->isEnabled()) {
    if (onSelect_) onSelect_();
  } else if (onDeselect_) {
    onDeselect_();
  }
}

}  // namespace kivo::plugin_llm_provider_minimax
