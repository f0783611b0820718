/*
 * Keeps one list of provider configurations in step across memory, an optional file and the
 * providers registered with a manager. A save or delete builds a changed copy of the list, writes
 * it to the file, updates the manager and only then publishes it in memory, so a failed write
 * leaves memory and observers untouched. The list is loaded once, in the constructor, and attach
 * must run before a save can succeed. Observers sit in shared tables that their Observation
 * handles reach through weak pointers.
 */
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMManager/UserDefinedCloudProvider.hpp"

namespace kivo::plugin_llm_manager {

namespace fs = std::filesystem;
using platform::log::pub;
using provider_llm_manager::LLMManaging;
using Kind = UserDefinedCloudProviderError::Kind;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.llm-manager", "UserDefinedCloudProviderStore");
  return instance;
}

// True for plain http to a host elsewhere on the network; https, a loopback host and a base URL
// that does not parse all give false.
bool sendsKeyInTheClear(const UserDefinedCloudProviderConfiguration& configuration) {
  const auto origin = URLOrigin::parse(configuration.baseURL);
  return origin && origin->scheme == "http" && !origin->isLoopback();
}

bool isUserDefined(const LLMManaging::ProviderPtr& provider) {
  return dynamic_cast<const UserDefinedCloudProvider*>(provider.get()) != nullptr;
}

// The returned Observation erases the entry by its id. It holds the table weakly, so one that
// outlives the store cancels without effect. The callback sits behind a shared_ptr so that copies
// of the table share one callback object.
template <class Table, class F>
UserDefinedCloudProviderStore::Observation addObserver(const std::shared_ptr<Table>& table, std::uint64_t id,
                                                       F observer) {
  table->emplace(id, std::make_shared<F>(std::move(observer)));
  std::weak_ptr<Table> weak = table;
  return UserDefinedCloudProviderStore::Observation([weak, id] {
    if (auto live = weak.lock()) live->erase(id);
  });
}

}  // namespace

UserDefinedCloudProviderStore::Observation& UserDefinedCloudProviderStore::Observation::operator=(
    Observation&& other) noexcept {
  if (this != &other) {
    cancel();
    cancel_ = std::exchange(other.cancel_, nullptr);
  }
  return *this;
}

void UserDefinedCloudProviderStore::Observation::cancel() {
  // The member is emptied before the callback runs, so a second cancel, or the destructor after a
  // cancel, finds nothing to do.
  if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

UserDefinedCloudProviderStore::UserDefinedCloudProviderStore(std::optional<fs::path> fileURL)
    : fileURL_(std::move(fileURL)),
      configurationObservers_(std::make_shared<Observers<ConfigurationsObserver>>()),
      changeObservers_(std::make_shared<Observers<ChangeObserver>>()) {
  load();
}

void UserDefinedCloudProviderStore::load() {
  if (!fileURL_) return;
  std::error_code error;
  const auto text = platform::paths::readFile(*fileURL_, error);
  if (!text) {
    // Something that is there but cannot be read is kept too.
    needsBackup_ = error != std::errc::no_such_file_or_directory;
    return;
  }
  const auto decoded = Configuration::decodeList(*text);
  if (!decoded) {
    needsBackup_ = true;
    return;
  }
  std::string clearTextIDs;
  for (const auto& entry : *decoded) {
    try {
      configurations_.push_back(entry.validated());
    } catch (const UserDefinedCloudProviderError&) {
      needsBackup_ = true;
      // Without this the check below would look at the previous entry again, or at the back of an
      // empty vector.
      continue;
    }
    if (sendsKeyInTheClear(configurations_.back())) {
      clearTextIDs += (clearTextIDs.empty() ? "" : ", ") + configurations_.back().id;
    }
  }
  if (!clearTextIDs.empty()) {
    logger().notice(pub(t()),
                    "providers that send their API key over plain http to another machine: ", pub(clearTextIDs));
  }
}

const UserDefinedCloudProviderStore::Configuration* UserDefinedCloudProviderStore::configuration(
    const std::string& id) const noexcept {
  for (const auto& configuration : configurations_) {
    if (configuration.id == id) return &configuration;
  }
  return nullptr;
}

UserDefinedCloudProviderStore::Observation UserDefinedCloudProviderStore::observeConfigurations(
    ConfigurationsObserver observer) {
  observer(configurations_);
  return addObserver(configurationObservers_, nextObserverID_++, std::move(observer));
}

UserDefinedCloudProviderStore::Observation UserDefinedCloudProviderStore::observeWillChange(ChangeObserver observer) {
  return addObserver(changeObservers_, nextObserverID_++, std::move(observer));
}

void UserDefinedCloudProviderStore::attach(const std::shared_ptr<LLMManaging>& manager,
                                           std::shared_ptr<kit_llm::VendorAPIService> apiService) {
  manager_ = manager;
  apiService_ = std::move(apiService);
  for (const auto& configuration : configurations_) {
    // Locked anew on each pass because the store does not own the manager; the loop ends once it
    // is gone.
    const auto live = manager_.lock();
    if (!live) return;
    if (const auto present = live->provider(configuration.id); present && !isUserDefined(present)) {
      logger().error(pub(t()), "skipped provider id held by another provider: ", pub(configuration.id));
      continue;
    }
    try {
      live->registerProvider(std::make_shared<UserDefinedCloudProvider>(configuration, apiService_));
    } catch (const std::exception&) {
      // The configuration has no provider until it is saved again.
    }
  }
}

// The checks and the provider's construction all come before the first write, so a refusal there
// leaves the file, the manager and the list as they were.
void UserDefinedCloudProviderStore::save(Configuration configuration) {
  auto normalised = configuration.validated();
  const auto manager = manager_.lock();
  if (!manager || !apiService_) throw UserDefinedCloudProviderError(Kind::persistenceFailed);

  std::optional<URLOrigin> previousOrigin;
  // One past the end stands for a new id: in a list of three, position 3 appends, while 0 to 2
  // replace in place and keep the order.
  std::size_t position = configurations_.size();
  for (std::size_t index = 0; index < configurations_.size(); ++index) {
    if (configurations_[index].id == normalised.id) {
      position = index;
      previousOrigin = URLOrigin::parse(configurations_[index].baseURL);
      break;
    }
  }
  const auto origin = URLOrigin::parse(normalised.baseURL);
  // A new id has no previous origin, and the empty optional differs from a parsed one, so plain
  // http to another machine is refused. An existing entry on http port 8080 may change its other
  // fields, but moving it to port 8081 throws.
  if (sendsKeyInTheClear(normalised) && previousOrigin != origin) {
    throw UserDefinedCloudProviderError(Kind::invalidBaseURL);
  }
  if (const auto present = manager->provider(normalised.id); present && !isUserDefined(present)) {
    throw UserDefinedCloudProviderError(Kind::persistenceFailed);
  }

  auto provider = std::make_shared<UserDefinedCloudProvider>(normalised, apiService_);
  const auto previous = configurations_;
  auto next = previous;
  if (position < next.size()) {
    next[position] = normalised;
  } else {
    next.push_back(normalised);
  }
  writeOrRestore(next, previous);
  try {
    manager->registerProvider(std::move(provider));
  } catch (...) {
    // The file already holds the new list here, so a refused registration has to write the old one
    // back; memory needs no undoing because publish has not run.
    restore(previous);
    throw;
  }
  // The position test leaves a new entry's key alone, since its empty previousOrigin would
  // otherwise look like a changed address.
  if (position < previous.size() && previousOrigin != origin) {
    kit_llm::VendorAPIKeyTools::deleteAPIKeyLater(normalised.apiKeyStorageKey());
  }
  publish(std::move(next));
}

void UserDefinedCloudProviderStore::deleteConfiguration(const std::string& id) {
  auto found = configurations_.end();
  for (auto it = configurations_.begin(); it != configurations_.end(); ++it) {
    if (it->id == id) {
      found = it;
      break;
    }
  }
  if (found == configurations_.end()) return;
  const auto storageKey = found->apiKeyStorageKey();
  const auto previous = configurations_;
  auto next = previous;
  // The iterator belongs to the other vector, so only its offset is carried over: the third entry
  // is offset 2 in both.
  next.erase(next.begin() + (found - configurations_.begin()));
  writeOrRestore(next, previous);
  if (const auto manager = manager_.lock()) manager->unregisterProvider(id);
  kit_llm::VendorAPIKeyTools::deleteAPIKeyLater(storageKey);
  publish(std::move(next));
}

// Dereferences fileURL_ unchecked, so it may run only after write has found one. The flag is
// cleared last: an exception on the way leaves it set, and the next write tries again.
void UserDefinedCloudProviderStore::copyAsideOnce() {
  if (!needsBackup_) return;
  std::error_code error;
  if (fs::exists(*fileURL_, error)) {
    // What cannot be copied is moved aside instead; the write then starts a new file.
    const fs::path backup = platform::paths::copyAside(*fileURL_, platform::paths::UnreadableFile::moveAside);
    logger().notice(pub(t()), "kept the providers file that did not load whole as ", pub(backup.filename().string()));
  }
  needsBackup_ = false;
}

void UserDefinedCloudProviderStore::write(const std::vector<Configuration>& list) {
  if (!fileURL_) return;
  try {
    platform::paths::createDirectories(fileURL_->parent_path());
    // Has to precede the write, which would replace the file that still holds what the load left
    // out.
    copyAsideOnce();
    platform::paths::writeFileAtomically(*fileURL_, Configuration::encodeList(list));
  } catch (const std::exception&) {
    throw UserDefinedCloudProviderError(Kind::persistenceFailed);
  }
}

void UserDefinedCloudProviderStore::restore(const std::vector<Configuration>& previous) noexcept {
  try {
    write(previous);
  } catch (...) {
    // The write's own failure is what the caller reports.
  }
}

void UserDefinedCloudProviderStore::writeOrRestore(const std::vector<Configuration>& next,
                                                   const std::vector<Configuration>& previous) {
  try {
    write(next);
  } catch (...) {
    restore(previous);
    throw;
  }
}

void UserDefinedCloudProviderStore::publish(std::vector<Configuration> list) {
  // Each table is copied just before its round, so callbacks may add or cancel observations
  // without disturbing the loop. One added during a round is not called in it; one cancelled
  // during it may still be.
  const auto willChange = *changeObservers_;
  for (const auto& [id, observer] : willChange) (*observer)();
  // The callbacks above ran before this assignment and so still see the old list through
  // configurations().
  configurations_ = std::move(list);
  const auto observers = *configurationObservers_;
  for (const auto& [id, observer] : observers) (*observer)(configurations_);
}

}  // namespace kivo::plugin_llm_manager
