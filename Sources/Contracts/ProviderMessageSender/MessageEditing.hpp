#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/UserAttachment.hpp"
#include "ProviderMessageSender/MessageSendCommit.hpp"
#include "ProviderMessageSender/MessageSenderObserverHandles.hpp"

namespace kivo::provider_message_sender {

// The content of an edit in progress of a conversation's latest real user message.
struct MessageEditDraft {
  platform::foundation::UUID targetMessageID;
  platform::foundation::UUID conversationID;
  std::string content;
  std::vector<provider_message::UserImageAttachment> imageAttachments{};
  std::vector<provider_message::UserFileAttachment> fileAttachments{};
  std::vector<provider_message::CollapsedContentBlock> collapsedBlocks{};

  friend bool operator==(const MessageEditDraft&, const MessageEditDraft&) = default;
};

// Whether a message may be edited and resent. An editor tests the conditions of the cases after
// `allowed` in declaration order and reports the first that holds:
// - notLatestRealUserMessage: the message is not of the conversation, or is not its latest real
//   user message (role user, no timeline or status row, not a background-task notice; latest by
//   `createdAt`), or the conversation has none;
// - autoReplySuppressed: the agent loop's automatic reply is suppressed for the conversation;
// - queuedMessagesPending: the sender's pending queue of the conversation is not empty;
// - attachmentsStillLoading: attachment reads are in progress (across all conversations);
// - alreadyEditing: an edit of the same conversation is active;
// - emptyContent: no text once trimmed, and no image or file attachment.
enum class MessageEditEligibility {
  allowed,
  notLatestRealUserMessage,
  autoReplySuppressed,
  queuedMessagesPending,
  attachmentsStillLoading,
  alreadyEditing,
  emptyContent,
};

struct MessageEditingEvent {
  // An edit started; the draft as it was built from the message.
  struct Began {
    MessageEditDraft draft;
  };
  // The edit of the conversation ended, by cancelling or by a successful commit.
  struct Ended {
    platform::foundation::UUID conversationID;
  };

  std::variant<Began, Ended> value;
};

// Editing the latest real user message of a conversation and sending it again. Only the
// persistent message sender implements it; without it the service is absent. Main actor only.
class MessageEditingProviding {
 public:
  using Callback = std::function<void(const MessageEditingEvent&)>;

  virtual ~MessageEditingProviding() = default;

  // Changes nothing.
  virtual MessageEditEligibility editEligibility(const provider_message::Message& message,
                                                 platform::foundation::UUID conversationID) = 0;
  // When the message is `allowed`: makes its draft the active edit, sends `began` and answers true;
  // otherwise changes and sends nothing and answers false.
  virtual bool beginEditing(const provider_message::Message& message, platform::foundation::UUID conversationID) = 0;
  // Ends the conversation's active edit (sending `ended`); nothing without one.
  virtual void cancelEditing(platform::foundation::UUID conversationID) = 0;
  // Stops and settles a running or suspended turn, removes the target message and every later one
  // and sends the draft again; on success ends the edit (`ended`) and returns that send's commit.
  // Fails with the implementation's error (no active edit, mismatched draft, target gone or
  // followed by a real user message, empty draft, turn not settling in time, no new user message).
  virtual platform::async::Task<MessageSendCommit> commitEdit(MessageEditDraft draft) = 0;
  virtual std::shared_ptr<MessageEditingObserverHandle> addObserver(Callback callback) = 0;
};

}  // namespace kivo::provider_message_sender
