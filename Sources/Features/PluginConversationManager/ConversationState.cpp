/*
 * Keeps the selected conversation and the global settings in a JSON file and gathers bursts of
 * saves into single writes. A save leaves the newest state in a shared Pending slot and arranges
 * at most one write for it; flush and load take from the same slot. File access runs on one serial
 * queue, so a read comes after the writes queued before it. An unreadable file is moved aside and
 * treated as absent.
 */
#include "PluginConversationManager/ConversationState.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Json/FoundationCoding.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginConversationManager/ConversationManager.hpp"

namespace kivo::plugin_conversation_manager {

namespace json = platform::json;
namespace paths = platform::paths;
using platform::foundation::UUID;
using platform::log::pub;
using provider_conversation::AutomationLevel;
using provider_conversation::ConversationLanguage;
using provider_conversation::ReasoningEffort;
using provider_conversation::ResponseVerbosity;

namespace {

// One queue serves all state file objects, so their reads and writes do not overlap.
const platform::async::SerialExecutorPtr& stateWriteQueue() {
  static const platform::async::SerialExecutorPtr queue = platform::async::SerialExecutor::make(
      "com.vorlane.kivo.conversation-manager.state-write", platform::async::WorkPriority::utility);
  return queue;
}

}  // namespace

// Absent values are left out instead of written as null, and the ordered object keeps the keys in
// this sequence, so equal states give equal text.
std::string ConversationState::encoded() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (selectedConversationID) object["selectedConversationID"] = selectedConversationID->uuidString();
  if (globalVerbosity) object["globalVerbosity"] = std::string(toString(*globalVerbosity));
  if (globalLanguage) object["globalLanguage"] = std::string(toString(*globalLanguage));
  if (globalAutomationLevel) object["globalAutomationLevel"] = std::string(toString(*globalAutomationLevel));
  if (hasGlobalReasoningEffort) object["hasGlobalReasoningEffort"] = *hasGlobalReasoningEffort;
  if (globalReasoningEffort) object["globalReasoningEffort"] = std::string(toString(*globalReasoningEffort));
  return json::dump(object);
}

std::optional<ConversationState> ConversationState::decode(std::string_view text) {
  const std::optional<json::Json> document = json::tryParse(text);
  if (!document || !document->is_object()) return std::nullopt;
  // A field that throws while being read rejects the whole document, so no half-filled state gets
  // out.
  try {
    ConversationState state;
    state.selectedConversationID = json::getOptional<UUID>(*document, "selectedConversationID");
    state.globalVerbosity = json::getOptional<ResponseVerbosity>(*document, "globalVerbosity");
    state.globalLanguage = json::getOptional<ConversationLanguage>(*document, "globalLanguage");
    state.globalAutomationLevel = json::getOptional<AutomationLevel>(*document, "globalAutomationLevel");
    state.hasGlobalReasoningEffort = json::getOptional<bool>(*document, "hasGlobalReasoningEffort");
    state.globalReasoningEffort = json::getOptional<ReasoningEffort>(*document, "globalReasoningEffort");
    return state;
  } catch (...) {
    return std::nullopt;
  }
}

// The newest state not yet taken by a write, and whether a write is on its way to take it (timed
// on the main actor, or queued).
struct ConversationStateFile::Pending {
  std::mutex mutex;
  std::optional<ConversationState> state;
  bool scheduled = false;
  std::shared_ptr<platform::async::TimerToken> timer;

  std::optional<ConversationState> take() {
    std::lock_guard lock(mutex);
    // Cleared under the same lock that takes the state, so a save that comes after starts a new
    // write instead of relying on this one.
    scheduled = false;
    if (timer) std::exchange(timer, nullptr)->cancel();
    return std::exchange(state, std::nullopt);
  }
};

namespace {

void write(const std::filesystem::path& path, const std::optional<ConversationState>& state) {
  if (!state) return;  // taken by an earlier write
  // Best effort: errors are discarded, and the state is not put back for a retry.
  std::error_code ignored;
  paths::createDirectories(path.parent_path(), ignored);
  paths::writeFileAtomically(path, state->encoded(), ignored);
}

}  // namespace

ConversationStateFile::ConversationStateFile(std::filesystem::path dataDirectory, platform::async::Duration coalescing)
    : path_(std::move(dataDirectory) / fileName), coalescing_(coalescing), pending_(std::make_shared<Pending>()) {}

void ConversationStateFile::save(ConversationState state) const {
  {
    // With three saves inside the interval, the first arranges the write and the other two only
    // replace the state, so the third is what gets written. The lock ends with this block because
    // the write takes the same mutex.
    std::lock_guard lock(pending_->mutex);
    pending_->state = std::move(state);
    if (std::exchange(pending_->scheduled, true)) return;  // the write on its way takes this state
  }
  // Copies the path and shares the slot, so the write can outlive this object. External work is
  // announced before the post and ended after the write, which covers the whole stay on the queue.
  auto queueWrite = [path = path_, pending = pending_] {
    auto main = platform::async::MainActor::executor();
    main->beginExternalWork();
    stateWriteQueue()->post([path, pending, main] {
      write(path, pending->take());
      main->endExternalWork();
    });
  };
  if (coalescing_ <= platform::async::Duration::zero()) {
    queueWrite();
    return;
  }
  auto timer = platform::async::MainActor::executor()->postAfter(coalescing_, std::move(queueWrite));
  std::lock_guard lock(pending_->mutex);
  // A flush in between has taken the state already: the timer then writes nothing, and goes.
  if (pending_->scheduled) {
    // Kept so that a flush or load can cancel it through take.
    pending_->timer = std::move(timer);
  } else {
    timer->cancel();
  }
}

void ConversationStateFile::flush() const {
  // Blocks until the queue has run this job, behind those posted earlier, so a write already
  // queued is also finished on return.
  stateWriteQueue()->dispatchSync([path = path_, pending = pending_] { write(path, pending->take()); });
}

platform::async::Task<std::optional<ConversationState>> ConversationStateFile::load() const {
  auto job = [path = path_, pending = pending_]() -> std::optional<ConversationState> {
    // A state still waiting is written first; otherwise the read could return older content than
    // the last save.
    write(path, pending->take());
    std::error_code error;
    const std::optional<std::string> bytes = paths::readFile(path, error);
    // A file that does not exist yet is a normal case, so nothing is logged or moved.
    if (!bytes && error == std::errc::no_such_file_or_directory) return std::nullopt;
    if (bytes) {
      if (auto state = ConversationState::decode(*bytes)) return state;
    }
    // Whatever is there is kept for a person to look at; the next save writes a fresh file.
    std::error_code moveError;
    const std::filesystem::path aside = paths::moveAside(path, moveError);
    if (moveError) {
      ConversationManager::logger().error(pub(t()),
                                          "unreadable state file could not be moved aside: ", pub(moveError.message()));
    } else {
      ConversationManager::logger().error(pub(t()), "unreadable state file moved aside to ", pub(aside.string()));
    }
    return std::nullopt;
  };
  co_return co_await stateWriteQueue()->perform(std::move(job));
}

}  // namespace kivo::plugin_conversation_manager
