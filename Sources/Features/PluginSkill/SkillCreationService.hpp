#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "ProviderSkill/SkillDirectoryLoader.hpp"

namespace kivo::plugin_skill {

using provider_skill::SkillMetadata;

// Why a skill could not be written, found or read; also the skill tools' own argument errors. The
// description is a fixed English prefix followed by the payload, which the model reads.
class SkillCreationError : public std::exception {
 public:
  enum class Kind { invalidName, invalidFile, alreadyExists, notFound, directoryUnavailable, metadataTooLarge };

  static SkillCreationError invalidName(std::string reason) { return {Kind::invalidName, std::move(reason)}; }
  static SkillCreationError invalidFile(std::string path) { return {Kind::invalidFile, std::move(path)}; }
  static SkillCreationError alreadyExists(std::string path) { return {Kind::alreadyExists, std::move(path)}; }
  static SkillCreationError notFound(std::string path) { return {Kind::notFound, std::move(path)}; }
  static SkillCreationError directoryUnavailable(std::string reason) {
    return {Kind::directoryUnavailable, std::move(reason)};
  }
  static SkillCreationError metadataTooLarge(std::string path, std::int64_t byteCount, std::int64_t limit);

  Kind kind() const noexcept { return kind_; }
  // The reason or path (for metadataTooLarge the path of the metadata file).
  const std::string& payload() const noexcept { return payload_; }
  std::int64_t byteCount() const noexcept { return byteCount_; }
  std::int64_t limit() const noexcept { return limit_; }
  const std::string& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const SkillCreationError& a, const SkillCreationError& b) noexcept {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.byteCount_ == b.byteCount_ && a.limit_ == b.limit_;
  }

 private:
  SkillCreationError(Kind kind, std::string payload, std::int64_t byteCount = 0, std::int64_t limit = 0);

  Kind kind_;
  std::string payload_;
  std::int64_t byteCount_;
  std::int64_t limit_;
  std::string description_;
};

// The one writer of project skill folders (`<base>/.kivo/skills/<name>/` with metadata.json and
// SKILL.md; the legacy `.agent/skills` is read and changed, never created). Every operation
// normalises the name it is given. An actor: operations on one instance never overlap, so the
// shared instance serialises every skill change of the process. Writes replace whatever is at the
// file's path (a planted link is never written through) and stay inside the skills directory once
// links are resolved; files get the modes the umask leaves, as the user's other project files do.
class SkillCreationService {
 public:
  // Writes one file atomically; the tests put a failing one in.
  using FileWriter = std::function<void(const std::filesystem::path& file, std::string_view bytes)>;
  static constexpr std::uintmax_t maxMetadataSize = provider_skill::SkillDirectoryLoader::defaultMaxMetadataSize;

  static const std::shared_ptr<SkillCreationService>& shared();

  explicit SkillCreationService(FileWriter writer = {});

  // Trim, lower-case, runs of "/", "\" and "." to "-", runs of white space and "_" to "-", runs of
  // "-" to one, "-" trimmed, then every character but letters, numbers and "-" dropped (last, so
  // "a-!-b" gives "a--b"). May be empty.
  static std::string normalizedName(std::string_view name);
  // The text of a new SKILL.md: verbatim when the trimmed content starts with front matter; else
  // front matter with the name and description, the title heading unless the content brings its
  // own, and the content.
  static std::string skillDocument(const SkillMetadata& skill, const std::optional<std::string>& content);

  platform::async::Task<SkillMetadata> createSkill(std::string projectPath, std::string name, std::string title,
                                                   std::string description, std::vector<std::string> triggers,
                                                   std::optional<std::string> content);
  // An absent value keeps the stored one; the name and folder never change.
  platform::async::Task<SkillMetadata> updateSkill(std::string projectPath, std::string name,
                                                   std::optional<std::string> title,
                                                   std::optional<std::string> description,
                                                   std::optional<std::vector<std::string>> triggers,
                                                   std::optional<std::string> content);
  // Removes the skill's folder (a link to a folder is removed, never what it leads to) and gives
  // its path.
  platform::async::Task<std::filesystem::path> deleteSkill(std::string projectPath, std::string name);
  // The first candidate folder's skill (`.kivo` first), or none.
  platform::async::Task<std::optional<SkillMetadata>> loadSkill(std::string projectPath, std::string name);

 private:
  SkillMetadata create(const std::string& projectPath, const std::string& name, const std::string& title,
                       const std::string& description, const std::vector<std::string>& triggers,
                       const std::optional<std::string>& content) const;
  SkillMetadata update(const std::string& projectPath, const std::string& name, const std::optional<std::string>& title,
                       const std::optional<std::string>& description,
                       const std::optional<std::vector<std::string>>& triggers,
                       const std::optional<std::string>& content) const;
  std::filesystem::path remove(const std::string& projectPath, const std::string& name) const;
  std::optional<SkillMetadata> load(const std::string& projectPath, const std::string& name) const;

  std::optional<std::filesystem::path> existingSkillDirectory(const std::string& projectPath,
                                                              const std::string& name) const;
  void writeMetadata(const SkillMetadata& skill, const std::filesystem::path& folder) const;
  void writeDocument(const std::string& text, const std::filesystem::path& folder) const;

  provider_skill::SkillDirectoryLoader loader_{};
  FileWriter writer_;
  std::shared_ptr<platform::async::SerialExecutor> executor_ =
      platform::async::SerialExecutor::make("SkillCreationService");
};

}  // namespace kivo::plugin_skill
