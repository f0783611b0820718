/*
 * Keeps settings in one property list file and reads the whole file again for each lookup or
 * change. A lookup goes through value, which takes the lock and calls load; a change loads, edits
 * the dictionary and hands it to persist under that same lock. load, persist and quarantine take
 * no lock themselves and count on the caller holding it. A file that cannot be read or parsed is
 * moved aside, so the next load finds none and starts empty.
 */
#include "PluginAgentRules/AgentRulesPluginLocalStore.hpp"

#include <system_error>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginAgentRules/AgentRulesRuntime.hpp"

namespace kivo::plugin_agent_rules {

namespace fs = std::filesystem;
namespace defaults = platform::defaults;
using platform::log::pub;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.agent-rules.local-store");
  return instance;
}

// Looks at the entry itself and not at where a link leads, so a dangling link counts as present
// and is moved aside like a broken file.
bool isPresent(const fs::path& file) {
  std::error_code error;
  return fs::exists(fs::symlink_status(file, error));
}

}  // namespace

// The directory is fixed by the first call; a later change of the override does not move this
// store.
AgentRulesPluginLocalStore& AgentRulesPluginLocalStore::shared() {
  static AgentRulesPluginLocalStore store(AgentRulesRuntime::settingsDirectory());
  return store;
}

AgentRulesPluginLocalStore::AgentRulesPluginLocalStore()
    : AgentRulesPluginLocalStore(AgentRulesRuntime::settingsDirectory()) {}

AgentRulesPluginLocalStore::AgentRulesPluginLocalStore(fs::path settingsDirectory)
    : settingsDirectory_(std::move(settingsDirectory)),
      settingsFileURL_(settingsDirectory_ / fileName),
      corruptSettingsFileURL_(settingsDirectory_ / corruptFileName) {
  std::error_code error;
  platform::paths::createDirectories(settingsDirectory_, error);
  if (error) logger().error(pub(t()), "Create Agent Rules settings directory failed: ", pub(error.message()));
}

void AgentRulesPluginLocalStore::quarantine() const {
  if (!isPresent(settingsFileURL_)) return;
  std::error_code error;
  // When the older copy cannot be removed, the rename is skipped and the bad file stays in place
  // for the next load to try again.
  if (isPresent(corruptSettingsFileURL_)) fs::remove(corruptSettingsFileURL_, error);
  if (!error) fs::rename(settingsFileURL_, corruptSettingsFileURL_, error);
  if (error) logger().error(pub(t()), "Quarantine corrupt Agent Rules settings failed: ", pub(error.message()));
}

defaults::DefaultsDictionary AgentRulesPluginLocalStore::load() const {
  if (!isPresent(settingsFileURL_)) return {};
  std::error_code error;
  const auto bytes = platform::paths::readFile(settingsFileURL_, error);
  if (!bytes) {
    logger().error(pub(t()), "Read Agent Rules settings failed: ", pub(error.message()));
    quarantine();
    return {};
  }
  try {
    auto root = defaults::parsePropertyList(*bytes);
    // The parsed tree is local, so the dictionary can be moved out of it. Any other root, such as
    // an array, falls through to the quarantine below.
    if (auto* dictionary = root.as<defaults::DefaultsDictionary>()) return std::move(*dictionary);
    logger().error(pub(t()), "Read Agent Rules settings failed: root plist is not a dictionary");
  } catch (const defaults::PropertyListError& failure) {
    logger().error(pub(t()), "Read Agent Rules settings failed: ", pub(failure.what()));
  }
  quarantine();
  return {};
}

bool AgentRulesPluginLocalStore::persist(const defaults::DefaultsDictionary& settings) const {
  std::string bytes;
  try {
    bytes = defaults::serializeBinaryPropertyList(defaults::DefaultsValue(settings));
  } catch (const defaults::PropertyListError& failure) {
    logger().error(pub(t()), "Encode Agent Rules settings failed: ", pub(failure.what()));
    return false;
  }
  const auto temporary = settingsDirectory_ / temporaryFileName;
  std::error_code error;
  // Made again here because the directory may have vanished since construction, or may never have
  // been made there.
  platform::paths::createDirectories(settingsDirectory_, error);
  if (!error) platform::paths::writeFileAtomically(temporary, bytes, error);
  // A rename replaces an existing file in one step, which is what the replacement needs here.
  if (!error) fs::rename(temporary, settingsFileURL_, error);
  if (!error) return true;
  logger().error(pub(t()), "Persist Agent Rules settings failed: ", pub(error.message()));
  // A separate code keeps the clean-up from throwing; the failure that matters is already logged.
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return false;
}

bool AgentRulesPluginLocalStore::set(const std::optional<defaults::DefaultsValue>& value, const std::string& key) {
  // The lock spans both the read and the write. Otherwise two threads setting different keys could
  // start from the same old file, and the later write would drop the other's key.
  std::lock_guard guard(queue_);
  auto settings = load();
  if (value) {
    settings.insert_or_assign(key, *value);
  } else {
    settings.erase(key);
  }
  return persist(settings);
}

std::optional<defaults::DefaultsValue> AgentRulesPluginLocalStore::value(const std::string& key) {
  std::lock_guard guard(queue_);
  auto settings = load();
  const auto found = settings.find(key);
  if (found == settings.end()) return std::nullopt;
  return std::move(found->second);
}

std::optional<std::string> AgentRulesPluginLocalStore::string(const std::string& key) {
  const auto stored = value(key);
  if (!stored || !stored->is<std::string>()) return std::nullopt;
  return *stored->as<std::string>();
}

// Nothing is converted: a stored string "true" reads as false.
bool AgentRulesPluginLocalStore::boolean(const std::string& key) {
  const auto stored = value(key);
  return stored && stored->is<bool>() && *stored->as<bool>();
}

std::int64_t AgentRulesPluginLocalStore::integer(const std::string& key) {
  const auto stored = value(key);
  return stored && stored->is<std::int64_t>() ? *stored->as<std::int64_t>() : 0;
}

}  // namespace kivo::plugin_agent_rules
