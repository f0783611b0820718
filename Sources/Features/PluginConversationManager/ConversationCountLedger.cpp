#include "PluginConversationManager/ConversationCountLedger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::plugin_conversation_manager {

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::foundation::Date;
using Counts = ConversationCountLedger::Counts;

namespace {

constexpr std::int64_t formatVersion = 2;
constexpr double retentionSeconds = 730.0 * 86400.0;
// A journal that has grown past this is folded into the snapshot by the addition that grew it.
constexpr off_t foldSize = 64 * 1024;

// Holds an exclusive lock on a directory while it lives, so that the ledger's files are read and
// changed by one process at a time. Without the directory there is nothing to lock. A process
// takes it once at a time (a second lock of the same directory would wait for the first).
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& directory)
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Counts come from files other processes write too and may be anything; a sum of them stops at
// the limits of the type instead of wrapping around.
std::int64_t saturatingSum(std::int64_t lhs, std::int64_t rhs) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
  return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void add(Counts& into, const Counts& counts) {
  for (const auto& [key, count] : counts) {
    auto& current = into[key];
    current = saturatingSum(current, count);
  }
}

void mergeByMaximum(Counts& into, const Counts& counts) {
  for (const auto& [key, count] : counts) {
    auto& current = into[key];
    current = std::max(current, count);
  }
}

// The day key of the oldest day kept: 730 days of seconds before the start of today.
std::string cutoffDay() {
  const Date now = Date::now();
  return ConversationCountLedger::dayKey(platform::foundation::Calendar::current().startOfDay(now).value_or(now) -
                                         retentionSeconds);
}

void prune(Counts& counts, const std::string& cutoff) {
  std::erase_if(counts, [&](const auto& bucket) { return bucket.first.day < cutoff; });
}

// An array of entry objects; throws JsonError when one lacks a required key.
Counts entriesFrom(const json::Json& entries) {
  if (!entries.is_array()) throw json::JsonError(json::JsonError::Kind::typeMismatch, "entries is not an array");
  Counts counts;
  for (const auto& entry : entries) {
    ConversationCountLedger::BucketKey key{json::require<std::string>(entry, "day"),
                                           json::getOptional<std::string>(entry, "projectPath"),
                                           json::require<bool>(entry, "isChildConversation")};
    counts[std::move(key)] = json::require<std::int64_t>(entry, "count");
  }
  return counts;
}

// Entries sorted by day, then project path (none as the empty text), then the flag (false first).
json::OrderedJson entriesJson(const Counts& counts) {
  std::vector<std::pair<ConversationCountLedger::BucketKey, std::int64_t>> buckets(counts.begin(), counts.end());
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
  return entries;
}

// --- The snapshot ----------------------------------------------------------------------------------

struct Payload {
  bool seeded = false;
  Counts counts;
  // The generation of the journal whose additions the counts already hold.
  std::optional<std::string> foldedJournal;
};

// The snapshot's ledger, or none when it is missing, unreadable, undecodable or of another version.
std::optional<Payload> readPayload(const fs::path& file) {
  std::error_code error;
  auto text = platform::paths::readFile(file, error);
  if (!text) return std::nullopt;
  auto object = json::tryParse(*text);
  if (!object) return std::nullopt;
  try {
    Payload payload;
    const auto version = json::require<std::int64_t>(*object, "version");
    payload.seeded = json::require<bool>(*object, "seeded");
    payload.counts = entriesFrom(json::require<json::Json>(*object, "entries"));
    payload.foldedJournal = json::getOptional<std::string>(*object, "foldedJournal");
    if (version != formatVersion) return std::nullopt;
    return payload;
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

bool writePayload(const fs::path& file, const Payload& payload) {
  json::OrderedJson object;
  object["version"] = formatVersion;
  object["seeded"] = payload.seeded;
  object["entries"] = entriesJson(payload.counts);
  if (payload.foldedJournal) object["foldedJournal"] = *payload.foldedJournal;
  auto text = json::tryDump(object);
  if (!text) return false;
  std::error_code error;
  platform::paths::createDirectories(file.parent_path(), error);
  platform::paths::writeFileAtomically(file, *text, error);
  return !error;
}

// --- The journal -----------------------------------------------------------------------------------
//
// Line one: {"journal":2,"generation":"<32 hex digits>"}; every further line, one addition:
// {"entries":[…]} with entries as in the snapshot. Only lines that end in a line feed count.

struct Journal {
  std::string generation;
  Counts counts;
};

std::optional<std::string> generationOf(std::string_view headerLine) {
  const auto header = json::tryParse(headerLine);
  if (!header || !header->is_object()) return std::nullopt;
  try {
    if (json::require<std::int64_t>(*header, "journal") != formatVersion) return std::nullopt;
    return json::require<std::string>(*header, "generation");
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

// The journal's generation and the sum of its complete, readable lines; none when the file is
// missing or does not begin with a journal header.
std::optional<Journal> readJournal(const fs::path& file) {
  std::error_code error;
  const auto text = platform::paths::readFile(file, error);
  if (!text) return std::nullopt;
  std::optional<Journal> journal;
  for (std::size_t start = 0;;) {
    const std::size_t lineFeed = text->find('\n', start);
    if (lineFeed == std::string::npos) break;
    const std::string_view line(text->data() + start, lineFeed - start);
    start = lineFeed + 1;
    if (!journal) {
      auto generation = generationOf(line);
      if (!generation) return std::nullopt;
      journal = Journal{std::move(*generation), {}};
      continue;
    }
    const auto addition = json::tryParse(line);
    if (!addition || !addition->is_object()) continue;  // torn by a killed writer
    try {
      add(journal->counts, entriesFrom(json::require<json::Json>(*addition, "entries")));
    } catch (const json::JsonError&) {
    }
  }
  return journal;
}

bool writeAll(int descriptor, std::string_view bytes) { return platform::foundation::writeAll(descriptor, bytes) == 0; }

// Appends one line to the journal, starting a new journal when there is none (and moving a file
// that is not a journal aside), after cutting off a line a killed writer left unfinished. Gives the
// journal's size afterwards, or none when it could not be written.
std::optional<off_t> appendLine(const fs::path& file, const std::string& line) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return std::nullopt;
    off_t size = status.st_size;
    char last = '\n';
    if (size > 0 && ::pread(fd.get(), &last, 1, size - 1) != 1) return std::nullopt;
    if (last != '\n') {
      std::error_code error;
      const auto text = platform::paths::readFile(file, error);
      if (!text) return std::nullopt;
      const std::size_t lineFeed = text->rfind('\n');
      size = lineFeed == std::string::npos ? 0 : static_cast<off_t>(lineFeed + 1);
      if (::ftruncate(fd.get(), size) != 0) return std::nullopt;
    }
    std::string bytes;
    if (size == 0) {
      json::OrderedJson header;
      header["journal"] = formatVersion;
      header["generation"] = platform::foundation::UUID::random().lowercaseHex();
      bytes = json::dump(header) + "\n";
    } else {
      char head[256];
      const auto read = ::pread(fd.get(), head, sizeof head, 0);
      const std::string_view start(head, read > 0 ? static_cast<std::size_t>(read) : 0);
      const std::size_t lineFeed = start.find('\n');
      if (lineFeed == std::string_view::npos || !generationOf(start.substr(0, lineFeed))) {
        // Not a journal of ours: kept for a person to look at, and a new one started.
        std::error_code ignored;
        platform::paths::moveAside(file, ignored);
        if (ignored) return std::nullopt;
        continue;
      }
    }
    bytes += line;
    bytes += '\n';
    if (!writeAll(fd.get(), bytes)) return std::nullopt;
    return size + static_cast<off_t>(bytes.size());
  }
  return std::nullopt;
}

fs::path foldingPath(const fs::path& journal) { return fs::path(journal.string() + ".folding"); }

bool isPresent(const fs::path& file) {
  std::error_code error;
  return fs::exists(fs::symlink_status(file, error));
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

ConversationCountLedger::ConversationCountLedger(std::optional<fs::path> fileURL) : fileURL_(std::move(fileURL)) {}

std::optional<fs::path> ConversationCountLedger::journalURL() const {
  if (!fileURL_) return std::nullopt;
  return fs::path(*fileURL_).replace_extension(".journal");
}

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

void ConversationCountLedger::reload() {
  const std::string cutoff = cutoffDay();
  if (!fileURL_) {
    prune(counts_, cutoff);
    return;
  }
  const fs::path journal = *journalURL();
  Counts total;
  std::optional<Payload> snapshot;
  {
    std::error_code ignored;
    platform::paths::createDirectories(fileURL_->parent_path(), ignored);
    DirectoryLock lock(fileURL_->parent_path());
    snapshot = readPayload(*fileURL_);
    if (snapshot) total = snapshot->counts;
    for (const fs::path& file : {foldingPath(journal), journal}) {
      const auto additions = readJournal(file);
      if (additions && !(snapshot && snapshot->foldedJournal == additions->generation)) add(total, additions->counts);
    }
  }
  add(total, unwritten_);
  prune(total, cutoff);
  counts_ = std::move(total);
  isSeeded_ = isSeeded_ || (snapshot && snapshot->seeded);
}

void ConversationCountLedger::loadIfNeeded() {
  if (isLoaded_) return;
  isLoaded_ = true;
  reload();
}

std::unordered_map<std::string, std::int64_t> ConversationCountLedger::dailyCounts(
    const std::optional<std::string>& projectPath, bool includeChildConversations) {
  isLoaded_ = true;
  reload();  // the files as they are now, with what other processes counted
  std::unordered_map<std::string, std::int64_t> result;
  for (const auto& [key, count] : counts_) {
    if (projectPath && key.projectPath != projectPath) continue;
    if (key.isChildConversation && !includeChildConversations) continue;
    auto& total = result[key.day];
    total = saturatingSum(total, count);
  }
  return result;
}

void ConversationCountLedger::apply(const std::vector<Increment>& increments) {
  if (increments.empty()) return;
  loadIfNeeded();
  const std::string cutoff = cutoffDay();
  for (const auto& increment : increments) {
    if (increment.day < cutoff) continue;  // forgotten at once
    const BucketKey key{increment.day, increment.projectPath, increment.isChildConversation};
    auto& count = counts_[key];
    count = saturatingSum(count, increment.count);
    if (fileURL_) {
      auto& unwritten = unwritten_[key];
      unwritten = saturatingSum(unwritten, increment.count);
    }
  }
  prune(counts_, cutoff);
  if (!unwritten_.empty()) appendPending();
}

void ConversationCountLedger::appendPending() {
  std::error_code ignored;
  platform::paths::createDirectories(fileURL_->parent_path(), ignored);
  DirectoryLock lock(fileURL_->parent_path());
  json::OrderedJson addition;
  addition["entries"] = entriesJson(unwritten_);
  const auto line = json::tryDump(addition);
  if (!line) return;
  const auto size = appendLine(*journalURL(), *line);
  if (!size) return;  // kept for the next addition
  unwritten_.clear();
  if (*size > foldSize) fold({});
}

void ConversationCountLedger::seed(const Counts& counts) {
  loadIfNeeded();
  const auto change = [&](Counts& total, bool& seeded) {
    mergeByMaximum(total, counts);
    seeded = true;
  };
  if (!fileURL_) {
    change(counts_, isSeeded_);
    prune(counts_, cutoffDay());
    return;
  }
  std::error_code ignored;
  platform::paths::createDirectories(fileURL_->parent_path(), ignored);
  DirectoryLock lock(fileURL_->parent_path());
  fold(change);
}

void ConversationCountLedger::compact() {
  if (!fileURL_) return;
  loadIfNeeded();
  std::error_code ignored;
  platform::paths::createDirectories(fileURL_->parent_path(), ignored);
  DirectoryLock lock(fileURL_->parent_path());
  fold({});
}

// The snapshot is written first, naming the journal it took in; only then is that journal removed.
// A journal is renamed to "….folding" before it is read, so that additions made meanwhile by others
// start a new journal rather than land in one already taken in.
void ConversationCountLedger::fold(const std::function<void(Counts&, bool&)>& change) {
  const fs::path journal = *journalURL();
  const fs::path folding = foldingPath(journal);
  std::error_code error;

  // A fold that a killed process left half done: its journal counts unless the snapshot names it.
  if (isPresent(folding)) {
    const auto snapshot = readPayload(*fileURL_);
    const auto leftover = readJournal(folding);
    if (leftover && !(snapshot && snapshot->foldedJournal == leftover->generation)) {
      Payload payload = snapshot.value_or(Payload{});
      add(payload.counts, leftover->counts);
      payload.foldedJournal = leftover->generation;
      if (!writePayload(*fileURL_, payload)) return;
    }
    if (leftover) {
      fs::remove(folding, error);
    } else {
      platform::paths::moveAside(folding, error);
    }
    if (error) return;
  }

  if (!change && unwritten_.empty() && !isPresent(journal)) return;  // nothing to fold
  const bool taken = isPresent(journal);
  if (taken) {
    fs::rename(journal, folding, error);
    if (error) return;
  }
  const auto snapshot = readPayload(*fileURL_);
  const auto additions = taken ? readJournal(folding) : std::nullopt;
  Payload payload = snapshot.value_or(Payload{});
  if (additions) {
    add(payload.counts, additions->counts);
    payload.foldedJournal = additions->generation;
  }
  add(payload.counts, unwritten_);
  payload.seeded = payload.seeded || isSeeded_;
  if (change) change(payload.counts, payload.seeded);
  prune(payload.counts, cutoffDay());
  counts_ = payload.counts;
  isSeeded_ = payload.seeded;
  if (!writePayload(*fileURL_, payload)) return;  // the journal being folded still counts for readers
  unwritten_.clear();
  if (!taken) return;
  if (additions) {
    fs::remove(folding, error);
  } else {
    platform::paths::moveAside(folding, error);  // it was not a journal of ours
  }
}

}  // namespace kivo::plugin_conversation_manager
