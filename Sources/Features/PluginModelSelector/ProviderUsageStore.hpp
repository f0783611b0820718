#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::plugin_model_selector {

// How often and how recently the user switched to a provider through the model selector.
struct ProviderUsageRecord {
  std::int64_t count = 0;
  platform::foundation::Date lastUsedAt;

  friend bool operator==(const ProviderUsageRecord&, const ProviderUsageRecord&) = default;
};

// The usage table of the model selector, keyed by trimmed provider id, mirrored in
// "provider-usage.json": one object whose members are provider ids, each {"count": integer,
// "lastUsedAt": ISO 8601 UTC without fractions}, sorted and pretty-printed, rewritten atomically
// after every recorded use, through Platform/Paths' writeFileAtomicallyInBackground (a use recorded
// on the desktop's main thread does not wait for the disk). The file is read once, at creation,
// a write of it still on its way standing for what it holds; a file that exists but does not
// read or decode whole leaves the table empty and is kept aside as "<name>.bak-<UTC time>" (logged)
// before the first save replaces it. A count never overflows: it stops at the largest value.
// Without a directory the table lives in memory only. Main actor.
//
// Names: other parts of the system call recordUsage "recordUse" and ranksBefore "sortsBefore".
class ProviderUsageStore : public logging_kit::SuperLog<ProviderUsageStore> {
 public:
  using Records = std::map<std::string, ProviderUsageRecord>;
  static constexpr const char* fileName = "provider-usage.json";

  explicit ProviderUsageStore(std::optional<std::filesystem::path> directory);

  const Records& records() const noexcept { return records_; }
  const std::optional<std::filesystem::path>& fileURL() const noexcept { return fileURL_; }
  // Every new table, until the handle is released or cancelled.
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observeRecords(
      std::function<void(const Records&)> observer) {
    return observers_.add(std::move(observer));
  }

  // One more use of the provider at `date` (a blank id changes nothing), saved at once.
  void recordUsage(const std::string& providerID, platform::foundation::Date date);
  // Writes the table; failures leave the file as it was and are not reported.
  void save();
  // The frequent order: more uses, then the later last use (none is the most distant past), then
  // the id, case-insensitively in the user's locale.
  bool ranksBefore(const std::string& a, const std::string& b) const;

  // The file's text of a table, and the table of a file's text (none when it does not decode).
  static std::string encode(const Records& records);
  static std::optional<Records> decode(std::string_view text);

 private:
  std::optional<std::filesystem::path> fileURL_;
  Records records_;
  bool keepsAsideBeforeSave_ = false;
  platform::observation::WeakObserverList<Records> observers_;
};

}  // namespace kivo::plugin_model_selector
