/*
 * Connects the local models to the host's lifecycle. Construction starts the memory measurement;
 * boot hands a storage directory and the hub hosts to the shared download manager before it
 * registers the providers, and shutdown takes the providers away before it stops what they run on.
 * Migration works on files: legacy data directories first, then the old speed limit, then the old
 * model cache.
 */
#include "PluginLLMProviderMLX/MLXProviderPlugin.hpp"

#include <system_error>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/PluginDataMigrationUtility.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXDownloadRecords.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "PluginLLMProviderMLX/MLXProviderPluginLocalStore.hpp"
#include "PluginLLMProviderMLX/MLXRuntime.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;
using platform::log::pub;

MLXProviderPlugin::MLXProviderPlugin() { MLXProviderCatalog::measurePhysicalMemoryAhead(); }

// A function-local static, so the logger is built on first use, with the initialization guarded by
// the language when threads race for it.
const platform::log::Logger& MLXProviderPlugin::logger() {
  static const platform::log::Logger instance(pluginID, "MLXProvider");
  return instance;
}

kernel_core::PluginMetadata MLXProviderPlugin::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "MLX 本地供应商", "下载 MLX 格式的本地模型并在本机 CPU 上运行。", "1.0.0",
                                     kernel_core::PluginCategory::llm, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

// The ids given here must also appear in the catalogue's providerIDs(), which onShutdown() walks
// to unregister; a provider under another id would stay registered.
std::vector<std::shared_ptr<MLXProviderBase>> MLXProviderPlugin::makeProviders() {
  return {std::make_shared<QwenMLXProvider>("mlx-qwen", "Qwen"),
          std::make_shared<LlamaMLXProvider>("mlx-llama", "Llama"),
          std::make_shared<MistralMLXProvider>("mlx-mistral", "Mistral"),
          std::make_shared<GemmaMLXProvider>("mlx-gemma4", "Gemma"),
          std::make_shared<DeepSeekMLXProvider>("mlx-deepseek", "DeepSeek"),
          std::make_shared<CoderMLXProvider>("mlx-coder", "Coder"),
          std::make_shared<MicrosoftMLXProvider>("mlx-microsoft", "Microsoft"),
          std::make_shared<GPTOSSMLXProvider>("mlx-gptoss", "GPT-OSS"),
          std::make_shared<GLMMLXProvider>("mlx-glm", "GLM"),
          std::make_shared<OrnithMLXProvider>("mlx-ornith", "Ornith"),
          std::make_shared<NemotronMLXProvider>("mlx-nemotron", "Nemotron")};
}

void MLXProviderPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // The settings directory is named before the download manager is first made: the manager opens
  // the shared settings store, which takes its directory once.
  std::optional<fs::path> directory;
  // Boot goes on without storage: no settings directory is injected and configure() is skipped,
  // but the endpoints and the providers are still set up.
  if (auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) {
    directory = storage->directory(pluginID);
    MLXProviderPluginLocalStore::setInjectedSettingsDirectory(*directory);
  } else {
    logger().error(pub(t()), " StorageProviding not found");
  }
  auto downloads = MLXDownloadManager::shared();
  if (directory) downloads->configure(*directory);
  const auto hosts = plugin_llm_providers::ProviderHostSettings::load(
      plugin_llm_providers::ProviderHostSettings::defaultFile(), {std::string(hubEntry), std::string(mirrorEntry)},
      logger(), t());
  // The endpoints are set before a provider is registered, so a request that arrives through a
  // provider meets the configured hosts.
  downloads->setEndpointBaseURL(MLXEndpoint::official,
                                *hosts.host(hubEntry, std::string_view(rawValue(MLXEndpoint::official))));
  downloads->setEndpointBaseURL(MLXEndpoint::mirror,
                                *hosts.host(mirrorEntry, std::string_view(rawValue(MLXEndpoint::mirror))));

  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  if (!manager) {
    logger().error(pub(t()), " LLMManaging not found");
    return;
  }
  for (auto& provider : makeProviders()) manager->registerProvider(std::move(provider));
}

void MLXProviderPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  if (!manager) return;
  // Providers leave the manager first, so it no longer offers them while the downloads stop and
  // the model is unloaded.
  for (const auto& providerID : MLXProviderCatalog::providerIDs()) manager->unregisterProvider(providerID);
  MLXDownloadManager::shared()->shutdown();
  MLXRuntime::shared()->unloadModel();
}

// Resolves the default locations and leaves the work to the overload below. Without an application
// support directory the legacy path is empty, which that overload takes as nothing to merge.
void MLXProviderPlugin::migrateData(const kernel_core::PluginDataMigrationContext& context) {
  std::optional<fs::path> legacyModels;
  if (const auto support = platform::paths::applicationSupportDirectory())
    legacyModels = *support / "com.vorlane.kivo" / legacyDirectoryName;
  migrateData(context, legacyModels.value_or(fs::path()),
              defaults::UserDefaults(defaults::UserDefaults::standardDomain).fileURL());
}

void MLXProviderPlugin::migrateData(const kernel_core::PluginDataMigrationContext& context,
                                    const fs::path& legacyModels, const fs::path& userDefaultsFile) {
  kernel_core::PluginDataMigrationUtility::migrateLegacyDirectories(legacyDataDirectoryNames(), context);
  const fs::path pluginDirectory = context.currentDataRootDirectory() / context.pluginID();
  // Runs before the merge below, because the import gives way to an existing settings.plist: one
  // lying in the old model folder would otherwise suppress it.
  importLegacySpeedLimit(pluginDirectory, userDefaultsFile);
  std::error_code error;
  // The error_code overload turns a failed lookup into false instead of an exception, so an absent
  // old folder ends the migration quietly.
  if (legacyModels.empty() || !fs::is_directory(legacyModels, error)) return;
  platform::paths::createDirectories(pluginDirectory);
  kernel_core::PluginDataMigrationUtility::mergeDirectory(legacyModels, pluginDirectory);
}

// Returns silently when the file or the key is absent, the value is not a 64-bit integer, or the
// limit is below 1: a stored 1048576 is copied as it is, a stored 0 is dropped. Standard
// exceptions are swallowed, so a broken defaults file does not stop the rest of the migration.
void MLXProviderPlugin::importLegacySpeedLimit(const fs::path& pluginDirectory, const fs::path& userDefaultsFile) {
  try {
    std::error_code error;
    if (userDefaultsFile.empty() || !fs::is_regular_file(userDefaultsFile, error)) return;
    const defaults::UserDefaults domain(defaults::UserDefaults::standardDomain, userDefaultsFile);
    const auto value = domain.objectForKey(MLXProviderPluginLocalStore::speedLimitKey);
    if (!value || !value->is<std::int64_t>()) return;
    const std::int64_t limit = *value->as<std::int64_t>();
    if (limit < 1) return;
    // symlink_status does not follow links, so a dangling link of this name also counts as
    // existing. An existing file wins even if it holds no limit, so a repeated migration does not
    // overwrite a choice made since.
    if (fs::exists(fs::symlink_status(pluginDirectory / "settings.plist", error))) return;
    // A separate store on the given directory, since shared() would fix its own directory at this
    // first use, whether or not boot has injected one.
    const MLXProviderPluginLocalStore store(pluginDirectory);
    store.writeDownloadSpeedLimitSynchronously(limit);
    logger().info(pub(t()), "Imported legacy download speed limit from UserDefaults: ", pub(limit));
  } catch (const std::exception&) {
  }
}

}  // namespace kivo::plugin_llm_provider_mlx
