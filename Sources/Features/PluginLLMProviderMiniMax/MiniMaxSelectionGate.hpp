#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxQuotaCapability.hpp"

namespace kivo::plugin_llm_provider_minimax {

// Whether the token-plan quota is shown (and kept fresh): true while the effective provider is one
// of the MiniMax token-plan providers. Starts false. Views follow it: a change of the flag is
// announced. Main actor only.
class MiniMaxSelectionGate : public ui_core::ObservableObject {
 public:
  // "minimax-tokenplan", "minimax-tokenplan-anthropic", "minimax-responses"; matched exactly.
  static const std::set<std::string>& acceptedProviderIDs();

  MiniMaxSelectionGate() = default;
  bool isEnabled() const noexcept { return isEnabled_; }
  // Written on every call, also when the value stays.
  void update(const std::optional<std::string>& providerID);

 private:
  void set(bool enabled);
  bool isEnabled_ = false;
};

// Keeps the gate in step with the quota capability and calls `onSelect` when the gate is on after a
// change (and at start), `onDeselect` when it is off. Holds the capability and the gate; the
// capability's callback holds the observer weakly. After stop() nothing reaches the gate or the
// closures. Main actor only.
class MiniMaxSelectionObserver : public logging_kit::SuperLog<MiniMaxSelectionObserver>,
                                 public std::enable_shared_from_this<MiniMaxSelectionObserver> {
 public:
  static std::string emoji() { return "🎯"; }

  MiniMaxSelectionObserver(std::shared_ptr<MiniMaxQuotaCapability> capability,
                           std::shared_ptr<MiniMaxSelectionGate> gate, std::function<void()> onSelect,
                           std::function<void()> onDeselect);

  // Ends an earlier subscription, subscribes, and applies the current provider at once.
  void start();
  void stop();
  void providerDidChange(const std::optional<std::string>& providerID);

 private:
  const std::shared_ptr<MiniMaxQuotaCapability> capability_;
  const std::shared_ptr<MiniMaxSelectionGate> gate_;
  const std::function<void()> onSelect_;
  const std::function<void()> onDeselect_;
  std::shared_ptr<MiniMaxQuotaObserverHandle> handle_;
};

}  // namespace kivo::plugin_llm_provider_minimax
