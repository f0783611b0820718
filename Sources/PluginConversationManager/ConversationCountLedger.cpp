#include "PluginConversationManager/ConversationCountLedger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>

#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Foundation/Calendar.hpp"

namespace kivo::plugin_conversation_manager {

namespace json = platform::json;
using platform::foundation::Date;

namespace {

constexpr std::int64_t formatVersion = 2;
constexpr double retentionSeconds = 730.0 * 86400.0;

// Holds an exclusive lock on a directory while it lives, so that the read-modify-write of the ledger
// file by several processes happens one at a time. Without the directory there is nothing to lock.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::filesystem::path& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

struct Payload {
  bool seeded = false;
  ConversationCountLedger::Counts counts;
};

// The file's ledger, or none when it is missing, unreadable, undecodable or of another version.
std::optional<Payload> readPayload(const std::filesystem::path& file) {
  std::error_code error;
  auto text = platform::paths::readFile(file, error);
  if (!text) return std::nullopt;
  auto object = json::tryParse(*text);
  if (!object) return std::nullopt;
  try {
    Payload payload;
    const auto version = json::require<std::int64_t>(*object, "version");
    payload.seeded = json::require<bool>(*object, "seeded");
    const auto entries = json::require<json::Json>(*object, "entries");
    if (!entries.is_array()) return std::nullopt;
    for (const auto& entry : entries) {
      ConversationCountLedger::BucketKey key{json::require<std::string>(entry, "day"),
                                             json::getOptional<std::string>(entry, "projectPath"),
                                             json::require<bool>(entry, "isChildConversation")};
      payload.counts[std::move(key)] = json::require<std::int64_t>(entry, "count");
    }
    if (version != formatVersion) return std::nullopt;
    return payload;
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

// Counts come from a file other processes write too and may be anything; a sum of them stops at
// the limits of the type instead of wrapping around.
std::int64_t saturatingSum(std::int64_t lhs, std::int64_t rhs) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
  return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void mergeByMaximum(ConversationCountLedger::Counts& into, const ConversationCountLedger::Counts& counts) {
  for (const auto& [key, count] : counts) {
    auto& current = into[key];
    current = std::max(current, count);
  }
}

}  // namespace

std::size_t ConversationCountLedger::BucketKeyHash::operator()(const BucketKey& key) const noexcept {
  std::size_t hash = std::hash<std::string>{}(key.day);
  auto combine = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
  combine(key.projectPath ? 1 : 0);
  if (key.projectPath) combine(std::hash<std::string>{}(*key.projectPath));
  combine(key.isChildConversation ? 1 : 0);
  return hash;
}

ConversationCountLedger::ConversationCountLedger(std::optional<std::filesystem::path> fileURL)
    : fileURL_(std::move(fileURL)) {}

std::string ConversationCountLedger::dayKey(Date date) {
  // Year, month and day in the current calendar; components it cannot supply count as 0.
  int year = 0, month = 0, day = 0;
  const double seconds = std::floor(date.timeIntervalSince1970());
  std::tm local{};
  if (std::isfinite(seconds) && std::abs(seconds) < 1e15) {
    const auto time = static_cast<std::time_t>(seconds);
    if (localtime_r(&time, &local) != nullptr) {
      year = local.tm_year + 1900;
      month = local.tm_mon + 1;
      day = local.tm_mday;
    }
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

bool ConversationCountLedger::mergeFile() {
  if (!fileURL_) return false;
  auto payload = readPayload(*fileURL_);
  if (!payload) return false;
  mergeByMaximum(counts_, payload->counts);
  isSeeded_ = isSeeded_ || payload->seeded;
  return true;
}

void ConversationCountLedger::loadIfNeeded() {
  if (isLoaded_) return;
  isLoaded_ = true;
  mergeFile();
}

std::unordered_map<std::string, std::int64_t> ConversationCountLedger::dailyCounts(
    const std::optional<std::string>& projectPath, bool includeChildConversations) {
  isLoaded_ = true;
  mergeFile();  // the file as it is now, with what other processes counted
  std::unordered_map<std::string, std::int64_t> result;
  for (const auto& [key, count] : counts_) {
    if (projectPath && key.projectPath != projectPath) continue;
    if (key.isChildConversation && !includeChildConversations) continue;
    auto& total = result[key.day];
    total = saturatingSum(total, count);
  }
  return result;
}

template <class F>
void ConversationCountLedger::change(F&& modify) {
  isLoaded_ = true;
  std::optional<DirectoryLock> lock;
  if (fileURL_) {
    std::error_code ignored;
    platform::paths::createDirectories(fileURL_->parent_path(), ignored);
    lock.emplace(fileURL_->parent_path());
  }
  mergeFile();
  modify();
  pruneExpiredBuckets();
  save();
}

void ConversationCountLedger::apply(const std::vector<Increment>& increments) {
  if (increments.empty()) return;
  change([&] {
    for (const auto& increment : increments) {
      auto& count = counts_[BucketKey{increment.day, increment.projectPath, increment.isChildConversation}];
      count = saturatingSum(count, increment.count);
    }
  });
}

void ConversationCountLedger::seed(const Counts& counts) {
  change([&] {
    mergeByMaximum(counts_, counts);
    isSeeded_ = true;
  });
}

void ConversationCountLedger::pruneExpiredBuckets() {
  const Date now = Date::now();
  const std::string cutoff =
      dayKey(platform::foundation::Calendar::current().startOfDay(now).value_or(now) - retentionSeconds);
  std::erase_if(counts_, [&](const auto& bucket) { return bucket.first.day < cutoff; });
}

void ConversationCountLedger::save() {
  if (!fileURL_) return;
  std::vector<std::pair<BucketKey, std::int64_t>> buckets(counts_.begin(), counts_.end());
  std::sort(buckets.begin(), buckets.end(), [](const auto& a, const auto& b) {
    if (a.first.day != b.first.day) return a.first.day < b.first.day;
    const std::string pathA = a.first.projectPath.value_or("");
    const std::string pathB = b.first.projectPath.value_or("");
    if (pathA != pathB) return pathA < pathB;
    return !a.first.isChildConversation && b.first.isChildConversation;
  });
  json::OrderedJson entries = json::OrderedJson::array();
  for (const auto& [key, count] : buckets) {
    json::OrderedJson entry;
    entry["day"] = key.day;
    if (key.projectPath) entry["projectPath"] = *key.projectPath;
    entry["isChildConversation"] = key.isChildConversation;
    entry["count"] = count;
    entries.push_back(std::move(entry));
  }
  json::OrderedJson payload;
  payload["version"] = formatVersion;
  payload["seeded"] = isSeeded_;
  payload["entries"] = std::move(entries);
  auto text = json::tryDump(payload);
  if (!text) return;
  std::error_code ignored;
  platform::paths::createDirectories(fileURL_->parent_path(), ignored);
  platform::paths::writeFileAtomically(*fileURL_, *text, ignored);
}

}  // namespace kivo::plugin_conversation_manager
