#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"

namespace kivo::provider_message_streaming {

// The in-memory live-answer service of the process. Every state change ends by calling each
// observer once, synchronously, with `updated` for the conversation (observers added or removed
// during that call may or may not see it). Always held by std::shared_ptr (handles refer to it
// weakly). Main actor only.
class DefaultMessageStreamingProviding final : public MessageStreamingProviding,
                                               public std::enable_shared_from_this<DefaultMessageStreamingProviding> {
 public:
  DefaultMessageStreamingProviding() = default;
  DefaultMessageStreamingProviding(const DefaultMessageStreamingProviding&) = delete;
  DefaultMessageStreamingProviding& operator=(const DefaultMessageStreamingProviding&) = delete;

  std::optional<provider_message::Message> streamingMessage(UUID conversationID) const override;
  MessageStreamingStage stage(UUID conversationID) const override;
  void beginStreaming(UUID conversationID) override;
  void appendContent(const std::string& text, UUID conversationID) override;
  void appendReasoning(const std::string& text, UUID conversationID) override;
  void endStreaming(UUID conversationID) override;
  std::optional<std::string> phase(UUID conversationID) const override;
  // A non-empty label is stored and the wait starts now (again, for the same label); an absent or
  // empty one clears phase and wait start. Whether or not the conversation streams.
  void setPhase(const std::optional<std::string>& phase, UUID conversationID) override;
  std::optional<platform::foundation::Date> waitStart(UUID conversationID) const override;
  [[nodiscard]] std::shared_ptr<MessageStreamingObserverHandle> addObserver(Observer observer) override;
  std::optional<MessageStreamingTail> streamingTail(UUID conversationID, std::size_t contentFrom,
                                                    std::size_t reasoningFrom) const override;

  // How many conversations the service holds anything for: those streaming or waiting in a phase.
  std::size_t trackedConversationCount() const;

 private:
  void clearPhaseAndWait(const UUID& conversationID);
  void notify(const UUID& conversationID);

  std::unordered_map<UUID, provider_message::Message> rows_;
  std::unordered_map<UUID, MessageStreamingStage> stages_;
  std::unordered_map<UUID, std::string> phases_;
  std::unordered_map<UUID, platform::foundation::Date> waitStarts_;
  std::unordered_map<UUID, Observer> observers_;
};

}  // namespace kivo::provider_message_streaming
