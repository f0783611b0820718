#pragma once

#include <exception>
#include <optional>

#include "ProviderMessageSender/MessageEditing.hpp"

namespace kivo::plugin_message_sender {

// Why MessageEditor::commitEdit refused or failed. Equal when the cases and, for notEligible, the
// eligibilities are. what():
// - notEligible: "The message cannot be edited." (the eligibility says why)
// - noActiveEdit: "No edit of this message is in progress."
// - cancelTimedOut: "The running turn did not stop in time."
// - targetChanged: "The message was removed or followed by another message."
// - commitQueued: "The edited message was queued instead of sent."
// - commitRejected: "The edited message was not sent."
class MessageEditError : public std::exception {
 public:
  enum class Kind { notEligible, noActiveEdit, cancelTimedOut, targetChanged, commitQueued, commitRejected };

  static MessageEditError notEligible(provider_message_sender::MessageEditEligibility eligibility) noexcept {
    return MessageEditError(Kind::notEligible, eligibility);
  }
  static MessageEditError noActiveEdit() noexcept { return MessageEditError(Kind::noActiveEdit); }
  static MessageEditError cancelTimedOut() noexcept { return MessageEditError(Kind::cancelTimedOut); }
  static MessageEditError targetChanged() noexcept { return MessageEditError(Kind::targetChanged); }
  static MessageEditError commitQueued() noexcept { return MessageEditError(Kind::commitQueued); }
  static MessageEditError commitRejected() noexcept { return MessageEditError(Kind::commitRejected); }

  Kind kind() const noexcept { return kind_; }
  // The eligibility of notEligible; none for the other cases.
  const std::optional<provider_message_sender::MessageEditEligibility>& eligibility() const noexcept {
    return eligibility_;
  }
  const char* what() const noexcept override;

  friend bool operator==(const MessageEditError& a, const MessageEditError& b) noexcept {
    return a.kind_ == b.kind_ && a.eligibility_ == b.eligibility_;
  }

 private:
  explicit MessageEditError(
      Kind kind, std::optional<provider_message_sender::MessageEditEligibility> eligibility = std::nullopt) noexcept
      : kind_(kind), eligibility_(eligibility) {}

  Kind kind_;
  std::optional<provider_message_sender::MessageEditEligibility> eligibility_;
};

}  // namespace kivo::plugin_message_sender
