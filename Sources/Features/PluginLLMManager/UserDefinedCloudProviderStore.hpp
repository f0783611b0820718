#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderConfiguration.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::kit_llm {
class VendorAPIService;
}

namespace kivo::plugin_llm_manager {

// The user-defined cloud providers: the accepted configurations (validated and normalised, in file
// order with new ones appended), the file "user-cloud-providers.json" that holds them, and one
// registered provider per configuration in the LLM manager. Main actor; the file is read and
// written synchronously there.
//
// - Loading (at creation) reads the file once; a missing, unreadable or undecodable file gives an
//   empty list, and entries that fail validation are left out. Loading writes nothing and
//   registers nothing. When the load lost anything (the file could not be read or did not decode,
//   or an entry was left out) the file is copied aside as "<name>.bak-<UTC time>" (moved there
//   when it cannot be copied) before it is first rewritten.
//   Configurations that would send their key over plain http to another machine load with one
//   warning line.
// - Attaching keeps the manager weakly and the HTTP service, and registers every configuration
//   (ids of other providers already registered are skipped with a log line).
// - Saving validates, writes the new list and registers the provider, putting the previous list
//   back when either step fails. A save refuses plain http to another machine unless the
//   configuration already has that same address, refuses the id of a provider that is not
//   user-defined, and deletes the stored API key when it changes the configuration's scheme, host
//   or port (so that a key never goes to a host it was not given for).
// - Deleting writes the list without the configuration, unregisters its provider and deletes its
//   API key.
// A key deleted by a save or a delete reads as missing at once; the keychain is cleared after the
// call, off the main actor (VendorAPIKeyTools::deleteAPIKeyLater).
// Without a file the list lives in memory only and writes always succeed.
class UserDefinedCloudProviderStore : public logging_kit::SuperLog<UserDefinedCloudProviderStore> {
 public:
  using Configuration = UserDefinedCloudProviderConfiguration;
  using ConfigurationsObserver = std::function<void(const std::vector<Configuration>&)>;
  using ChangeObserver = std::function<void()>;

  static std::string emoji() { return "🧩"; }

  // Ends an observation when destroyed or cancelled.
  class [[nodiscard]] Observation {
   public:
    Observation() = default;
    explicit Observation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }
    void cancel();

   private:
    std::function<void()> cancel_;
  };

  explicit UserDefinedCloudProviderStore(std::optional<std::filesystem::path> fileURL);

  const std::vector<Configuration>& configurations() const noexcept { return configurations_; }
  const std::optional<std::filesystem::path>& fileURL() const noexcept { return fileURL_; }
  // The configuration with the id, or null; valid until the list next changes.
  const Configuration* configuration(const std::string& id) const noexcept;
  bool containsConfiguration(const std::string& id) const noexcept { return configuration(id) != nullptr; }

  // The current list at once, then every new list.
  Observation observeConfigurations(ConfigurationsObserver observer);
  // Called before each change of the list.
  Observation observeWillChange(ChangeObserver observer);

  void attach(const std::shared_ptr<provider_llm_manager::LLMManaging>& manager,
              std::shared_ptr<kit_llm::VendorAPIService> apiService);

  // Throws UserDefinedCloudProviderError (validation, or persistenceFailed without an attached
  // manager and service, for a refused id, or when the file cannot be written) or the manager's
  // registration error.
  void save(Configuration configuration);
  // Nothing for an unknown id; throws persistenceFailed when the file cannot be written.
  void deleteConfiguration(const std::string& id);

 private:
  void load();
  void write(const std::vector<Configuration>& list);
  // Writes `next`; when that fails, writes `previous` again and rethrows the first failure.
  void writeOrRestore(const std::vector<Configuration>& next, const std::vector<Configuration>& previous);
  void restore(const std::vector<Configuration>& previous) noexcept;
  void copyAsideOnce();
  void publish(std::vector<Configuration> list);

  std::optional<std::filesystem::path> fileURL_;
  std::vector<Configuration> configurations_;
  std::weak_ptr<provider_llm_manager::LLMManaging> manager_;
  std::shared_ptr<kit_llm::VendorAPIService> apiService_;
  // The load lost entries or the whole file, which is copied aside before its first rewrite.
  bool needsBackup_ = false;

  // Shared with the observations, which hold them weakly.
  template <class F>
  using Observers = std::map<std::uint64_t, std::shared_ptr<F>>;
  std::shared_ptr<Observers<ConfigurationsObserver>> configurationObservers_;
  std::shared_ptr<Observers<ChangeObserver>> changeObservers_;
  std::uint64_t nextObserverID_ = 0;
};

// How the kernel offers the one store of the process.
class UserDefinedCloudProviderStoreProviding {
 public:
  virtual ~UserDefinedCloudProviderStoreProviding() = default;
  virtual std::shared_ptr<UserDefinedCloudProviderStore> store() const = 0;
};

}  // namespace kivo::plugin_llm_manager
