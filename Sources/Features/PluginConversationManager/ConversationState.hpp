#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderConversation/AutomationLevel.hpp"
#include "ProviderConversation/ConversationLanguage.hpp"
#include "ProviderConversation/ReasoningEffort.hpp"
#include "ProviderConversation/ResponseVerbosity.hpp"

namespace kivo::plugin_conversation_manager {

// The conversation manager's "state.json": the selection and the global defaults, one JSON object
// whose six keys are all optional.
//
// Reading takes a missing key or a null as absent and ignores unknown keys; each setting goes
// through its lenient raw-value reader ("english" reads as `english`). A value of the wrong JSON
// type, a selection that is not UUID text or a setting word the reader rejects makes the whole
// file unreadable. `hasGlobalReasoningEffort` tells whether the file records the global effort
// at all, so that its absence can mean "no global effort".
struct ConversationState {
  std::optional<platform::foundation::UUID> selectedConversationID;
  std::optional<provider_conversation::ResponseVerbosity> globalVerbosity;
  std::optional<provider_conversation::ConversationLanguage> globalLanguage;
  std::optional<provider_conversation::AutomationLevel> globalAutomationLevel;
  std::optional<bool> hasGlobalReasoningEffort;
  std::optional<provider_conversation::ReasoningEffort> globalReasoningEffort;

  // Compact JSON; absent fields are left out.
  std::string encoded() const;
  // None when the text is not such a document.
  static std::optional<ConversationState> decode(std::string_view text);

  friend bool operator==(const ConversationState&, const ConversationState&) = default;
};

// Where the state lives and how it gets there. Every write goes through one serial queue of the
// process ("com.vorlane.kivo.conversation-manager.state-write", utility work), in call order, and
// replaces the whole file atomically (flushed to disk); a failing write is dropped without a word,
// and the next save tries again with the then current values.
//
// Saves are coalesced: the first save after a quiet spell is written `coalescing` later (at once
// when it is zero), and every save made until then folds into that write, which takes the newest
// state. A burst of selection changes (a client opening sessions by the thousand) thus writes the
// file at most once per `coalescing`, not once per change. `flush` writes what is still waiting
// at once; the plugin calls it at shutdown, so the newest state is never lost at the end of input
// or on a terminating signal.
class ConversationStateFile : public logging_kit::SuperLog<ConversationStateFile> {
 public:
  static std::string emoji() { return "💬"; }
  static constexpr std::string_view fileName = "state.json";

  explicit ConversationStateFile(std::filesystem::path dataDirectory,
                                 platform::async::Duration coalescing = platform::async::Duration::zero());

  const std::filesystem::path& path() const noexcept { return path_; }

  // Takes `state` as the newest and returns at once; the write follows within `coalescing`, timed
  // on the main actor's clock. Once the write has joined the queue, the main actor counts it as
  // outstanding work until it has run.
  void save(ConversationState state) const;

  // Writes the newest state still waiting (if any) and returns once every write queued so far has
  // run. Blocks the caller for that long: meant for the end of the process.
  void flush() const;

  // Reads the file on the state queue, after every write saved before. A missing file gives
  // none. A file that exists but cannot be read or decoded is moved aside ("state.json.corrupt-…",
  // logged) before anything new is written, and gives none.
  platform::async::Task<std::optional<ConversationState>> load() const;

 private:
  struct Pending;
  std::filesystem::path path_;
  platform::async::Duration coalescing_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace kivo::plugin_conversation_manager
