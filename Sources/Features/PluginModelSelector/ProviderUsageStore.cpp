/*
 * Keeps the usage table in memory and mirrors it to a file. The constructor loads the file through
 * decode; recordUsage replaces the table, notifies the observers and saves; ranksBefore reads the
 * table to order two providers. A file that did not load sets a flag that makes the first save
 * move it out of the way before writing.
 */
#include "PluginModelSelector/ProviderUsageStore.hpp"

#include <limits>

#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_model_selector {

namespace fs = std::filesystem;
using platform::foundation::Date;
using platform::json::Json;
using platform::log::pub;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.model-selector", "ModelSelector");
  return instance;
}

}  // namespace

ProviderUsageStore::ProviderUsageStore(std::optional<fs::path> directory) {
  if (!directory) return;
  std::error_code error;
  platform::paths::createDirectories(*directory, error);
  fileURL_ = *directory / fileName;
  // Another store's write of the file that has not reached it yet is what the file is to hold.
  const auto text = platform::paths::readFileAsWritten(*fileURL_, error);
  // A file that exists but could not be read goes on to the failure branch below, so it is kept
  // aside like one that does not decode.
  if (!text && !fs::exists(*fileURL_, error)) return;  // none yet: the table starts empty
  auto decoded = text ? decode(*text) : std::nullopt;
  if (!decoded) {
    keepsAsideBeforeSave_ = true;
    return;
  }
  records_ = std::move(*decoded);
}

// All or nothing: one malformed entry rejects the whole text, so the caller keeps the file aside
// instead of dropping that entry at the next save.
std::optional<ProviderUsageStore::Records> ProviderUsageStore::decode(std::string_view text) {
  const auto json = platform::json::tryParse(text);
  if (!json || !json->is_object()) return std::nullopt;
  Records records;
  for (const auto& [id, value] : json->items()) {
    if (!value.is_object()) return std::nullopt;
    const auto count = value.find("count");
    const auto date = value.find("lastUsedAt");
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (count == value.end() || !count->is_number_integer()) return std::nullopt;
    // Tested before the conversion to a signed integer, which cannot hold a count such as
    // 9223372036854775808.
    if (count->is_number_unsigned() && count->get<std::uint64_t>() > largest) return std::nullopt;
    if (date == value.end() || !date->is_string()) return std::nullopt;
    const auto when = Date::fromISO8601(date->get<std::string>());
    if (!when) return std::nullopt;
    records.emplace(id, ProviderUsageRecord{count->get<std::int64_t>(), *when});
  }
  return records;
}

std::string ProviderUsageStore::encode(const Records& records) {
  // Starts as an object, so an empty table is written as an empty object, which decode accepts.
  Json object = Json::object();
  for (const auto& [id, record] : records) {
    // The fraction of a second is not written, so after a reload two uses within the same second
    // have equal dates and rank by id.
    object[id] = Json{{"count", record.count}, {"lastUsedAt", record.lastUsedAt.iso8601String()}};
  }
  return platform::json::dump(object, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true});
}

void ProviderUsageStore::recordUsage(const std::string& providerID, Date date) {
  const auto id = platform::unicode::trimWhitespaceAndNewlines(providerID);
  if (id.empty()) return;
  // The change is made on a copy, so an exception while building it leaves the table as it was.
  auto next = records_;
  const auto found = next.find(id);
  std::int64_t count = found == next.end() ? 0 : found->second.count;
  // At the largest value the count stays put, but the date below is still replaced.
  if (count < std::numeric_limits<std::int64_t>::max()) ++count;
  next.insert_or_assign(id, ProviderUsageRecord{count, date});
  records_ = std::move(next);
  observers_.notify(records_);
  save();
}

void ProviderUsageStore::save() {
  if (!fileURL_) return;
  try {
    if (keepsAsideBeforeSave_) {
      // The flag is cleared only after this step. If it throws, the write below is skipped, the
      // old file is not overwritten and the next save tries again.
      if (fs::exists(*fileURL_)) {
        const auto kept = platform::paths::copyAside(*fileURL_, platform::paths::UnreadableFile::moveAside);
        logger().notice(pub(t()), "kept the usage file that did not load as ", pub(kept.filename().string()));
      }
      keepsAsideBeforeSave_ = false;
    }
    (void)platform::paths::writeFileAtomicallyInBackground(*fileURL_, encode(records_), {});
  } catch (const std::exception&) {
    // The table keeps its new value; the file keeps what it had.
  }
}

// With 5 uses each, the one last used in March goes before the one last used in January. Two equal
// ids give false, as a sort predicate must.
bool ProviderUsageStore::ranksBefore(const std::string& a, const std::string& b) const {
  const auto first = records_.find(a);
  const auto second = records_.find(b);
  const auto countOf = [&](auto it) { return it == records_.end() ? 0 : it->second.count; };
  if (countOf(first) != countOf(second)) return countOf(first) > countOf(second);
  const bool hasFirst = first != records_.end();
  const bool hasSecond = second != records_.end();
  // Reached with equal counts, so it separates a stored count of 0 from no record at all.
  if (hasFirst != hasSecond) return hasFirst;
  // Both records exist here if the first does, because the line above has returned otherwise;
  // reading the second is therefore valid.
  if (hasFirst && first->second.lastUsedAt != second->second.lastUsedAt) {
    return first->second.lastUsedAt > second->second.lastUsedAt;
  }
  return platform::unicode::localizedCaseInsensitiveCompare(a, b) < 0;
}

}  // namespace kivo::plugin_model_selector
