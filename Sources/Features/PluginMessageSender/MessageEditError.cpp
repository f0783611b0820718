/*
 * Maps the kind of a refused or failed edit to a fixed English text, using string literals so that
 * `what()` allocates nothing.
 */
#include "PluginMessageSender/MessageEditError.hpp"

namespace kivo::plugin_message_sender {

const char* MessageEditError::what() const noexcept {
  switch (kind_) {
    case Kind::notEligible:
      return "The message cannot be edited.";
    case Kind::noActiveEdit:
      return "No edit of this message is in progress.";
    case Kind::cancelTimedOut:
      return "The running turn did not stop in time.";
    case Kind::targetChanged:
      return "The message was removed or followed by another message.";
    case Kind::commitQueued:
      return "The edited message was queued instead of sent.";
    case Kind::commitRejected:
      return "The edited message was not sent.";
  }
  // Reached only for a value outside the enum, since each listed kind returns above.
  return "The message could not be edited.";
}

}  // namespace kivo::plugin_message_sender
