#pragma once
// The agent's plan folder: names from the model confined to it, UTF-8 plans written atomically
// (0600 files in 0700 folders), read, listed and deleted, and plans past their retention removed
// before every operation.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace kivo::plugin_agent_plan_storage {

class AgentPlanStoragePluginLocalStore;

class PlanFileStorageError : public std::exception {
 public:
  enum class Kind {
    fileNotFound,
    notAFile,
    readFailed,
    listFailed,
    invalidFilename,
    filenameHasSurroundingWhitespace,
    pathTraversal,
  };

  PlanFileStorageError(Kind kind, std::string payload = {});

  Kind kind() const noexcept { return kind_; }
  const std::string& payload() const noexcept { return payload_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const PlanFileStorageError& a, const PlanFileStorageError& b) {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  Kind kind_;
  std::string payload_;
  std::string description_;
};

struct PlanFileInfo {
  std::string name;  // relative to the storage directory, from the entry's real location
  std::string path;  // the entry's own absolute path
  std::int64_t size = 0;
  platform::foundation::Date modifiedAt;

  friend bool operator==(const PlanFileInfo&, const PlanFileInfo&) = default;
};

// Operations run one at a time (one lock per service) and block on the disk: callers on the main
// actor hand them to the worker pool. File-system failures of creating folders,
// writing and removing are thrown as std::filesystem::filesystem_error.
class PlanFileStorageService {
 public:
  static constexpr std::int64_t defaultRetentionDays = 30;

  struct RegularFile {
    std::filesystem::path url;
    std::string name;  // as PlanFileInfo::name
    std::int64_t size = 0;
    platform::foundation::Date modifiedAt;
  };

  // Creates the directory and its missing parents (throws when it cannot). `settings` defaults to
  // the shared settings store.
  explicit PlanFileStorageService(const std::filesystem::path& plansDirectory,
                                  std::optional<std::int64_t> retentionDaysOverride = std::nullopt,
                                  std::shared_ptr<AgentPlanStoragePluginLocalStore> settings = nullptr);

  const std::filesystem::path& plansDirectory() const noexcept { return plansDirectory_; }

  // The directory with its symbolic links resolved.
  std::string storageDirectoryPath() const;
  // The override, else the stored setting, 30 when that is below 1.
  std::int64_t retentionDays() const;

  // Deletes every file modified strictly before `now` minus the retention in calendar days of the
  // local zone; returns how many it deleted. Never fails.
  int removeExpiredPlans(platform::foundation::Date now);

  std::string writePlan(const std::string& name, const std::string& content);
  std::string readPlan(const std::string& name);
  std::vector<PlanFileInfo> listPlans();
  void deletePlan(const std::string& name);

  std::vector<RegularFile> regularFiles() const;
  std::filesystem::path resolvedPlanURL(const std::string& name) const;

 private:
  int removeExpiredPlansLocked(platform::foundation::Date now);

  std::filesystem::path plansDirectory_;
  std::optional<std::int64_t> retentionDaysOverride_;
  std::shared_ptr<AgentPlanStoragePluginLocalStore> settings_;
  std::mutex lock_;
};

}  // namespace kivo::plugin_agent_plan_storage
