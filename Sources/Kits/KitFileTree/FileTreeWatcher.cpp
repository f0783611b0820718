#include "KitFileTree/FileTreeWatcher.hpp"

#include <system_error>
#include <utility>

#include "KitFileTree/DirectoryEvents.hpp"
#include "KitFileTree/PathComponents.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/PathContainment.hpp"

namespace kivo::kit_file_tree {

namespace fs = std::filesystem;
using platform::log::priv;
using platform::log::pub;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "file-tree.watcher");
  return instance;
}

}  // namespace

FileTreeWatcher::FileTreeWatcher(ChangeHandler onChange)
    : onChange_(std::move(onChange)),
      queue_(platform::async::SerialExecutor::make("FileTreeWatcher.queue", platform::async::WorkPriority::utility)) {}

FileTreeWatcher::~FileTreeWatcher() {
  // No operation can be running any more: each one holds the caller until it has finished.
  for (auto& [path, watch] : watches_) watch.source->cancel();
  watches_.clear();
}

std::string FileTreeWatcher::standardizedPath(const fs::path& url) {
  std::error_code error;
  const auto absolute = fs::absolute(url, error);
  return platform::paths::standardPath(error ? url : absolute).string();
}

bool FileTreeWatcher::startWatch(const std::string& path, const fs::path& reportedURL) {
  // The handler holds the callback and the URL only, so events in flight never reach the watcher.
  auto handler = [onChange = onChange_, reportedURL] {
    platform::async::MainActor::post([onChange, reportedURL] { onChange(reportedURL); });
  };
  auto source = DirectoryEventSource::open(path, std::move(handler));
  if (!source) return false;
  watches_.emplace(path, Watch{std::move(source)});
  return true;
}

void FileTreeWatcher::watch(const fs::path& directory) {
  queue_->dispatchSync([&] {
    const auto path = standardizedPath(directory);
    if (watches_.contains(path)) return;
    if (!startWatch(path, directory)) {
      if (verbose()) logger().error(pub(t()), "⚠️ 无法打开文件描述符监控目录：", priv(path));
      return;
    }
    if (verbose()) logger().info(pub(t()), "👁️ 开始监控目录：", priv(detail::lastPathComponent(directory)));
  });
}

void FileTreeWatcher::unwatch(const fs::path& directory) {
  queue_->dispatchSync([&] {
    auto found = watches_.find(standardizedPath(directory));
    if (found == watches_.end()) return;
    found->second.source->cancel();
    watches_.erase(found);
    if (verbose()) logger().info(pub(t()), "🛑 停止监控目录：", priv(detail::lastPathComponent(directory)));
  });
}

void FileTreeWatcher::unwatchAll() {
  queue_->dispatchSync([&] {
    for (auto& [path, watch] : watches_) watch.source->cancel();
    watches_.clear();
    if (verbose()) logger().info(pub(t()), "🛑 已停止所有目录监控");
  });
}

void FileTreeWatcher::syncWatchedDirectories(const std::set<fs::path>& directories) {
  queue_->dispatchSync([&] {
    std::set<std::string> wanted;
    for (const auto& directory : directories) wanted.insert(standardizedPath(directory));
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (wanted.contains(it->first)) {
        ++it;
        continue;
      }
      it->second.source->cancel();
      it = watches_.erase(it);
    }
    for (const auto& path : wanted)
      if (!watches_.contains(path)) startWatch(path, fs::path(path));
  });
}

std::size_t FileTreeWatcher::watchCount() {
  std::size_t count = 0;
  queue_->dispatchSync([&] { count = watches_.size(); });
  return count;
}

}  // namespace kivo::kit_file_tree
