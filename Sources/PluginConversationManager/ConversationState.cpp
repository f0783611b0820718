#include "PluginConversationManager/ConversationState.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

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

const platform::async::SerialExecutorPtr& stateWriteQueue() {
  static const platform::async::SerialExecutorPtr queue = platform::async::SerialExecutor::make(
      "com.vorlane.kivo.conversation-manager.state-write", platform::async::WorkPriority::utility);
  return queue;
}

}  // namespace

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

// The newest state not yet taken by a write, and whether a write is queued to take it.
struct ConversationStateFile::Pending {
  std::mutex mutex;
  std::optional<ConversationState> state;
  bool queued = false;
};

ConversationStateFile::ConversationStateFile(std::filesystem::path dataDirectory)
    : path_(std::move(dataDirectory) / fileName), pending_(std::make_shared<Pending>()) {}

void ConversationStateFile::save(ConversationState state) const {
  {
    std::lock_guard lock(pending_->mutex);
    pending_->state = std::move(state);
    if (std::exchange(pending_->queued, true)) return;  // the queued write takes this state
  }
  auto main = platform::async::MainActor::executor();
  main->beginExternalWork();
  stateWriteQueue()->post([path = path_, pending = pending_, main] {
    std::optional<ConversationState> newest;
    {
      std::lock_guard lock(pending->mutex);
      newest = std::exchange(pending->state, std::nullopt);
      pending->queued = false;
    }
    std::error_code ignored;
    paths::createDirectories(path.parent_path(), ignored);
    paths::writeFileAtomically(path, newest->encoded(), ignored);
    main->endExternalWork();
  });
}

platform::async::Task<std::optional<ConversationState>> ConversationStateFile::load() const {
  auto job = [path = path_]() -> std::optional<ConversationState> {
    std::error_code error;
    const std::optional<std::string> bytes = paths::readFile(path, error);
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
