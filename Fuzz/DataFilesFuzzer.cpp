// JSON files the system keeps in its data and configuration folders, which a user may edit or an
// older or newer version may have written; the first input byte picks the file, the rest is its
// text. Where a file has an encoder, what it decodes is encoded and decoded back as itself; a store
// read twice from the same folder holds the same (the MCP registry rewrites what it migrates, and
// must read its own file again as it wrote it); accepted provider configurations are valid.
//
//   0 user-cloud-providers.json   1 custom-models.json      2 mcp-servers.json
//   3 mcp-deleted-templates.json  4 pending-queues.json     5 state.json (conversation manager)
//   6 provider-usage.json         7 manifest.json (disk cache)  8 background_tasks.json
//   9 a partial download's .<name>.kivo-resume.json

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "BackgroundTasks/BackgroundTaskRecord.hpp"
#include "KitDownload/ResumeValidatorStore.hpp"
#include "KitUserModels/UserModelStore.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "PluginConversationManager/ConversationState.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderConfiguration.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginMCP/MCPServerRegistry.hpp"
#include "PluginMessageSender/PendingQueueStore.hpp"
#include "PluginModelSelector/ProviderUsageStore.hpp"
#include "ProviderDiskCache/DiskCacheManifest.hpp"

namespace fs = std::filesystem;

namespace {

// A folder of this process, emptied before every input (stores move unreadable files aside).
const fs::path& folder() {
  static const fs::path path = [] {
    fs::path made = fs::temp_directory_path() / ("kivo-fuzz-" + std::to_string(getpid()) + "-data-files");
    fs::create_directories(made);
    // The stores log every file they move aside; the fuzzer has no use for the lines.
    kivo::platform::log::setMinimumLevel(std::nullopt);
    kivo::plugin_mcp::MCPServerRegistry::setDiagnosticSinkForTesting([](const std::string&) {});
    return made;
  }();
  return path;
}

fs::path writeFile(const std::string& name, std::string_view text) {
  for (const auto& entry : fs::directory_iterator(folder())) fs::remove_all(entry.path());
  const fs::path path = folder() / name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
  return path;
}

template <typename Value, typename Encode, typename Decode>
void roundTrip(const std::optional<Value>& decoded, Encode encode, Decode decode) {
  if (decoded && decode(encode(*decoded)) != decoded) std::abort();
}

void readProviders(std::string_view text) {
  using Configuration = kivo::plugin_llm_manager::UserDefinedCloudProviderConfiguration;
  roundTrip(Configuration::decodeList(text), Configuration::encodeList, Configuration::decodeList);
  const kivo::plugin_llm_manager::UserDefinedCloudProviderStore store(writeFile("user-cloud-providers.json", text));
  for (const Configuration& configuration : store.configurations()) {
    if (!(configuration.validated() == configuration)) std::abort();
  }
}

void readUserModels(std::string_view text) {
  writeFile("custom-models.json", text);
  const kivo::kit_user_models::UserModelStore first(folder(), "custom-models.json");
  const kivo::kit_user_models::UserModelStore second(folder(), "custom-models.json");
  const auto models = first.models();
  if (models != second.models()) std::abort();
  // A lookup by id finds the first model of the list with that id.
  for (const auto& model : models) {
    const auto found = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == model.id; });
    if (first.model(model.id) != *found) std::abort();
  }
}

void readMCPServers(const char* name, std::string_view text) {
  writeFile(name, text);
  const auto first = kivo::plugin_mcp::MCPServerRegistry::make(folder());
  const auto second = kivo::plugin_mcp::MCPServerRegistry::make(folder());
  if (first->servers() != second->servers() || first->deletedTemplates() != second->deletedTemplates() ||
      first->loadFailed() != second->loadFailed()) {
    std::abort();
  }
}

void readPendingQueues(std::string_view text) {
  const kivo::plugin_message_sender::PendingQueueStore store(writeFile("pending-queues.json", text));
  const auto messages = store.load();
  const kivo::plugin_message_sender::PendingQueueStore copy(folder() / "copy.json");
  copy.save(messages);
  if (copy.load() != messages) std::abort();
}

void readResumeRecord(std::string_view text) {
  using kivo::kit_download::ResumeValidatorStore;
  static constexpr std::string_view url = "https://h/f";
  const fs::path destination = folder() / "f";
  const fs::path record = writeFile(ResumeValidatorStore::fileURL(destination).filename().string(), text);
  if (record != ResumeValidatorStore::fileURL(destination)) std::abort();
  const auto validators = ResumeValidatorStore::load(url, destination);
  if (!validators) return;
  ResumeValidatorStore::save(*validators, url, destination);
  if (ResumeValidatorStore::load(url, destination) != validators) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      readProviders(text);
      break;
    case 1:
      readUserModels(text);
      break;
    case 2:
      readMCPServers(kivo::plugin_mcp::MCPServerRegistry::serversFileName, text);
      break;
    case 3:
      readMCPServers(kivo::plugin_mcp::MCPServerRegistry::deletedTemplatesFileName, text);
      break;
    case 4:
      readPendingQueues(text);
      break;
    case 5: {
      using kivo::plugin_conversation_manager::ConversationState;
      roundTrip(ConversationState::decode(text), [](const ConversationState& state) { return state.encoded(); },
                ConversationState::decode);
      break;
    }
    case 6: {
      using kivo::plugin_model_selector::ProviderUsageStore;
      roundTrip(ProviderUsageStore::decode(text), ProviderUsageStore::encode, ProviderUsageStore::decode);
      break;
    }
    case 7:
      roundTrip(kivo::provider_disk_cache::decodeDiskCacheManifest(text), kivo::provider_disk_cache::encodeDiskCacheManifest,
                kivo::provider_disk_cache::decodeDiskCacheManifest);
      break;
    case 8: {
      // A record the encoder cannot write (a date outside its years) is written as nothing.
      const auto records = kivo::background_tasks::decodeBackgroundTaskRecords(text);
      const auto encoded = records ? kivo::background_tasks::encodeBackgroundTaskRecords(*records) : std::nullopt;
      if (encoded && kivo::background_tasks::decodeBackgroundTaskRecords(*encoded) != records) std::abort();
      break;
    }
    default:
      readResumeRecord(text);
      break;
  }
  return 0;
}
