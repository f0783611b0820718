#include "KitFileTree/FileTreeStore.hpp"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_file_tree {

namespace fs = std::filesystem;
using platform::defaults::DefaultsArray;
using platform::log::priv;
using platform::log::pub;
using Value = platform::defaults::DefaultsValue;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "file-tree-store");
  return instance;
}

constexpr const char* lastProjectPathKey = "last_project_path";

bool fileExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

Value pathsValue(const std::set<std::string>& paths) {
  DefaultsArray array;
  array.reserve(paths.size());
  for (const auto& path : paths) array.emplace_back(path);
  return Value(std::move(array));
}

}  // namespace

std::shared_ptr<FileTreeStore> FileTreeStore::make(fs::path pluginDirectory,
                                                   platform::async::ExecutorPtr timerExecutor) {
  return std::make_shared<FileTreeStore>(std::move(pluginDirectory), std::move(timerExecutor));
}

FileTreeStore::FileTreeStore(fs::path pluginDirectory, platform::async::ExecutorPtr timerExecutor)
    : queue_(
          platform::async::SerialExecutor::make("FileTreeStore.queue", platform::async::WorkPriority::userInitiated)),
      timerExecutor_(std::move(timerExecutor)),
      pluginDirectory_(std::move(pluginDirectory)),
      settingsFileURL_(pluginDirectory_ / "settings.plist"),
      corruptSettingsFileURL_(pluginDirectory_ / "settings.corrupt.plist") {
  std::error_code error;
  platform::paths::createDirectories(pluginDirectory_, error);
  if (error) logger().error(pub(t()), "Create file tree settings directory failed: ", priv(error.message()));
}

FileTreeStore::~FileTreeStore() {
  // When the last reference goes away on the queue itself (inside the debounced flush), the
  // dispatch runs the final flush inline instead of waiting for the queue.
  queue_->dispatchSync([this] {
    if (persistTask_) persistTask_->cancel();
    persistTask_.reset();
    flushExpandedPathsIfDirty();
  });
}

std::optional<Value> FileTreeStore::value(const std::string& key) {
  std::optional<Value> result;
  queue_->dispatchSync([&] {
    auto settings = readSettings();
    if (auto found = settings.find(key); found != settings.end()) result = std::move(found->second);
  });
  return result;
}

bool FileTreeStore::setValue(const std::optional<Value>& value, const std::string& key) {
  bool written = false;
  queue_->dispatchSync([&] {
    auto settings = readSettings();
    if (value)
      settings.insert_or_assign(key, *value);
    else
      settings.erase(key);
    written = persistSettings(settings);
  });
  return written;
}

std::optional<std::string> FileTreeStore::string(const std::string& key) {
  auto found = value(key);
  if (!found) return std::nullopt;
  if (const auto* text = found->as<std::string>()) return *text;
  return std::nullopt;
}

std::optional<std::string> FileTreeStore::lastProjectPath() { return string(lastProjectPathKey); }

bool FileTreeStore::setLastProjectPath(const std::string& path) { return setValue(Value(path), lastProjectPathKey); }

std::set<std::string> FileTreeStore::expandedPaths(const std::string& projectPath) {
  std::set<std::string> result;
  queue_->dispatchSync([&] { result = lookUpExpandedPaths(projectPath); });
  return result;
}

bool FileTreeStore::setExpandedPaths(const std::set<std::string>& paths, const std::string& projectPath) {
  bool written = false;
  queue_->dispatchSync([&] {
    auto settings = readSettings();
    settings.insert_or_assign(expandedPathsKey(projectPath), pathsValue(paths));
    written = persistSettings(settings);
    if (written) expandedPathsCache_[projectPath] = paths;
  });
  return written;
}

bool FileTreeStore::insertExpandedPath(const std::string& path, const std::string& projectPath) {
  queue_->dispatchSync([&] { changeExpandedPath(path, projectPath, true); });
  return true;
}

bool FileTreeStore::removeExpandedPath(const std::string& path, const std::string& projectPath) {
  queue_->dispatchSync([&] { changeExpandedPath(path, projectPath, false); });
  return true;
}

void FileTreeStore::flush() {
  queue_->dispatchSync([&] { flushExpandedPathsIfDirty(); });
}

std::string FileTreeStore::expandedPathsKey(std::string_view projectPath) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string key = "expanded_paths.";
  key.reserve(key.size() + projectPath.size() * 2);
  for (const char c : projectPath) {
    const auto byte = static_cast<unsigned char>(c);
    key.push_back(digits[byte >> 4]);
    key.push_back(digits[byte & 0xF]);
  }
  return key;
}

FileTreeStore::Dictionary FileTreeStore::readSettings() {
  if (!fileExists(settingsFileURL_)) return {};
  try {
    auto root = platform::defaults::readPropertyListFile(settingsFileURL_);
    if (auto* dictionary = root.as<Dictionary>()) return std::move(*dictionary);
    logger().error(pub(t()), "Read file tree settings failed: root plist is not a dictionary");
  } catch (const std::exception& error) {
    logger().error(pub(t()), "Read file tree settings failed: ", priv(error.what()));
  }
  quarantineCorruptSettings();
  return {};
}

void FileTreeStore::quarantineCorruptSettings() {
  if (!fileExists(settingsFileURL_)) return;
  std::error_code error;
  if (fileExists(corruptSettingsFileURL_)) {
    fs::remove(corruptSettingsFileURL_, error);
    if (error) {
      logger().error(pub(t()), "Quarantine corrupt file tree settings failed: ", priv(error.message()));
      return;
    }
  }
  fs::rename(settingsFileURL_, corruptSettingsFileURL_, error);
  if (error) logger().error(pub(t()), "Quarantine corrupt file tree settings failed: ", priv(error.message()));
}

bool FileTreeStore::persistSettings(const Dictionary& settings) {
  std::string bytes;
  try {
    bytes = platform::defaults::serializeBinaryPropertyList(Value(settings));
  } catch (const std::exception& error) {
    logger().error(pub(t()), "Encode file tree settings failed: ", priv(error.what()));
    return false;
  }
  const auto temporaryFile = pluginDirectory_ / "settings.tmp";
  std::error_code error;
  platform::paths::createDirectories(pluginDirectory_, error);
  if (!error) platform::paths::writeFileAtomically(temporaryFile, bytes, error);
  // A rename replaces an existing settings file in one step, as it moves a first one into place.
  if (!error) fs::rename(temporaryFile, settingsFileURL_, error);
  if (!error) return true;
  logger().error(pub(t()), "Persist file tree settings failed: ", priv(error.message()));
  std::error_code ignored;
  fs::remove(temporaryFile, ignored);
  return false;
}

std::set<std::string> FileTreeStore::lookUpExpandedPaths(const std::string& projectPath) {
  if (auto cached = expandedPathsCache_.find(projectPath); cached != expandedPathsCache_.end()) return cached->second;
  const auto settings = readSettings();
  const auto stored = settings.find(expandedPathsKey(projectPath));
  if (stored == settings.end()) return {};
  const auto* array = stored->second.as<DefaultsArray>();
  if (!array) return {};
  std::set<std::string> paths;
  for (const auto& element : *array) {
    const auto* path = element.as<std::string>();
    if (!path) return {};
    paths.insert(*path);
  }
  expandedPathsCache_[projectPath] = paths;
  return paths;
}

void FileTreeStore::changeExpandedPath(const std::string& path, const std::string& projectPath, bool insert) {
  auto paths = lookUpExpandedPaths(projectPath);
  if (insert)
    paths.insert(path);
  else
    paths.erase(path);
  expandedPathsCache_[projectPath] = std::move(paths);
  scheduleExpandedPathsPersist();
}

void FileTreeStore::scheduleExpandedPathsPersist() {
  hasDirtyCache_ = true;
  if (persistTask_) persistTask_->cancel();
  std::weak_ptr<FileTreeStore> weak = weak_from_this();
  // The timer only looks whether the store is still there: taking a reference could make the
  // timer's thread the one that releases the store and waits for its final flush.
  auto fire = [weak, queue = queue_] {
    if (weak.expired()) return;
    queue->post([weak] {
      if (auto store = weak.lock()) store->flushExpandedPathsIfDirty();
    });
  };
  const auto delay =
      std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(persistDebounceInterval));
  const auto& timers = timerExecutor_ ? timerExecutor_ : platform::async::ExecutorPtr(queue_);
  persistTask_ = timers->postAfter(delay, std::move(fire));
}

void FileTreeStore::flushExpandedPathsIfDirty() {
  if (!hasDirtyCache_) return;
  auto settings = readSettings();
  for (const auto& [projectPath, paths] : expandedPathsCache_)
    settings.insert_or_assign(expandedPathsKey(projectPath), pathsValue(paths));
  if (persistSettings(settings)) hasDirtyCache_ = false;
}

}  // namespace kivo::kit_file_tree
