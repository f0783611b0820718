/*
 * Creates, updates, removes and loads skill folders, made of metadata.json and SKILL.md, in a
 * project's configuration directories. A given name is normalized to a folder name and looked up
 * in the candidate directories in order; create() and update() also check that the folder, with
 * links resolved, stays in its skills directory. Metadata is written before the document, and when
 * the document fails create() removes the new folder while update() puts the old metadata back.
 * The Task methods hand the synchronous ones to executor_.
 */
#include "PluginSkill/SkillCreationService.hpp"

#include <unicode/uchar.h>

#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "KitFileSystem/WorkspaceFileWrite.hpp"
#include "Platform/Paths/FileAttributes.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_skill {

namespace fs = std::filesystem;
namespace paths = platform::paths;
namespace unicode = platform::unicode;
using kit_agent_tool::ProjectConfigDirectory;
using platform::async::Task;

namespace {

// The payload is a path or a reason, as the thrower chose; the two numbers reach the text only for
// metadataTooLarge.
std::string describe(SkillCreationError::Kind kind, const std::string& payload, std::int64_t byteCount,
                     std::int64_t limit) {
  using Kind = SkillCreationError::Kind;
  switch (kind) {
    case Kind::invalidName:
      return "Invalid skill name: " + payload;
    case Kind::invalidFile:
      return "Skill metadata is missing or unreadable: " + payload;
    case Kind::alreadyExists:
      return "Skill already exists: " + payload;
    case Kind::notFound:
      return "Skill not found: " + payload;
    case Kind::directoryUnavailable:
      return "Skills directory is not available: " + payload;
    case Kind::metadataTooLarge:
      return "Skill metadata is too large (" + std::to_string(byteCount) + " bytes, limit " + std::to_string(limit) +
             "): " + payload + ". Shorten the description or triggers so the skill stays loadable.";
  }
  return payload;
}

// Used when the constructor gets no writer. Replacing an existing target is what lets update()
// write over the files already there.
void writeProjectFile(const fs::path& file, std::string_view bytes) {
  kit_file_system::detail::writeWorkspaceFile(file, bytes, paths::ExistingTarget::replace);
}

// Looks at the entry itself and not through a link, so a link whose target is gone still counts as
// present and create() reports the name as taken.
bool entryExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

std::string pathText(const fs::path& path) { return paths::standardPath(path).string(); }

// `<dir>/skills/<name>` for each configuration directory, `.kivo` first.
std::vector<fs::path> candidateSkillDirectories(std::string_view projectPath, const std::string& name) {
  std::vector<fs::path> folders;
  // Joining an empty name would give the skills directory itself, which remove() would then delete
  // with all it holds.
  if (name.empty()) return folders;
  for (const auto& directory : ProjectConfigDirectory::confinedCandidateURLs(projectPath, "skills"))
    folders.push_back(paths::standardPath(directory / name));
  return folders;
}

// For error messages alone: it does not go through the confined lookup, so the result must not
// become a write target.
std::string primarySkillPath(std::string_view projectPath, const std::string& name) {
  return pathText(ProjectConfigDirectory::directoryURL(projectPath, "skills") / name);
}

// A write into the folder must stay in the skills directory that holds it once links are resolved:
// a folder that is a link out of it (planted by a cloned repository, say) is refused.
void ensureInsideSkillsDirectory(const fs::path& folder) {
  const auto resolvedFolder = paths::resolvedPath(folder);
  // The parent is resolved too, so both sides are compared in the same form even when the skills
  // directory is itself reached through a link.
  const auto resolvedRoot = paths::resolvedPath(folder.parent_path());
  // Equality is refused separately: a link such as `notes -> .` resolves to the skills directory,
  // and its files would land beside the skill folders.
  if (resolvedFolder != resolvedRoot && paths::isWithin(resolvedFolder, resolvedRoot)) return;
  throw SkillCreationError::directoryUnavailable(pathText(folder) + " leads outside the skills directory (to " +
                                                 resolvedFolder.string() + ")");
}

// A missing path passes, which lets update() add a SKILL.md to a skill that has none.
void ensureNotDirectory(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw SkillCreationError::invalidFile(path.string());
}

// Follows a link to the file's own date. Without a readable date, for example when SKILL.md is
// missing, the result is the time of the call.
platform::foundation::Date contentModificationDate(const fs::path& file) {
  std::error_code error;
  const auto attributes = paths::fileAttributes(file, paths::LinkHandling::target, error);
  if (attributes && attributes->modifiedAt) return platform::foundation::Date::fromTimePoint(*attributes->modifiedAt);
  return platform::foundation::Date::now();
}

// The record as it stands on disk, without the loader's checks (no size limit, a missing SKILL.md
// allowed).
std::optional<SkillMetadata> readSkill(const std::string& name, const fs::path& folder) {
  std::error_code error;
  const auto text = paths::readFile(folder / "metadata.json", error);
  if (!text) return std::nullopt;
  // Unreadable and undecodable metadata both give nullopt; update() turns that into invalidFile,
  // while create() falls back to the record it has in memory.
  const auto decoded = provider_skill::decodedMetadataFile(*text);
  if (!decoded) return std::nullopt;
  // A name stored in the file wins over the folder's, so the record's name can differ from the
  // name that was looked up.
  auto skillName = decoded->name.empty() ? name : decoded->name;
  const auto contentURL = folder / "SKILL.md";
  return SkillMetadata::make(std::nullopt, std::move(skillName), decoded->title, decoded->description,
                             decoded->triggers, decoded->version, contentURL.string(), std::nullopt,
                             contentModificationDate(contentURL));
}

bool isHyphen(char32_t scalar) { return scalar == U'-'; }
bool isPathSeparatorOrDot(char32_t scalar) { return scalar == U'/' || scalar == U'\\' || scalar == U'.'; }
bool isBlankOrUnderscore(char32_t scalar) { return scalar == U'_' || unicode::isWhitespaceOrNewline(scalar); }
// Tests the Unicode general category, so letters and digits of other scripts count: "é" as one
// scalar and "技" stay in a name. A separate combining accent is a mark, not a letter, and is
// dropped.
bool isLetterOrNumber(char32_t scalar) {
  return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The passes in normalizedName() match and drop whole scalars; working on bytes would cut
// multi-byte characters apart.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> result;
  for (std::size_t offset = 0; offset < text.size();) {
    const auto decoded = unicode::decodeUTF8(text, offset);
    result.push_back(decoded.value);
    offset += decoded.length;
  }
  return result;
}

// Every run of at least `minimum` scalars that match becomes one hyphen.
template <class Match>
std::vector<char32_t> collapseRuns(const std::vector<char32_t>& text, Match matches, std::size_t minimum = 1) {
  std::vector<char32_t> result;
  for (std::size_t index = 0; index < text.size();) {
    if (!matches(text[index])) {
      result.push_back(text[index++]);
      continue;
    }
    auto end = index;
    while (end < text.size() && matches(text[end])) ++end;
    // With a minimum of 2, "a-b" is copied as it stands and "a---b" becomes "a-b". With the
    // default of 1 a run is never too short.
    if (end - index >= minimum) {
      result.push_back(U'-');
    } else {
      result.insert(result.end(), text.begin() + static_cast<std::ptrdiff_t>(index),
                    text.begin() + static_cast<std::ptrdiff_t>(end));
    }
    index = end;
  }
  return result;
}

}  // namespace

// description_ is computed from the other members, and members are initialised in the order of
// their declaration, so it has to stay declared after them.
SkillCreationError::SkillCreationError(Kind kind, std::string payload, std::int64_t byteCount, std::int64_t limit)
    : kind_(kind),
      payload_(std::move(payload)),
      byteCount_(byteCount),
      limit_(limit),
      description_(describe(kind_, payload_, byteCount_, limit_)) {}

SkillCreationError SkillCreationError::metadataTooLarge(std::string path, std::int64_t byteCount, std::int64_t limit) {
  return SkillCreationError(Kind::metadataTooLarge, std::move(path), byteCount, limit);
}

// Built on the first call, once even when several threads arrive together, and the same instance
// from then on.
const std::shared_ptr<SkillCreationService>& SkillCreationService::shared() {
  static const auto instance = std::make_shared<SkillCreationService>();
  return instance;
}

// An empty writer selects writeProjectFile, so writer_ can be called without a check.
SkillCreationService::SkillCreationService(FileWriter writer)
    : writer_(writer ? std::move(writer) : FileWriter(writeProjectFile)) {}

// "  My_Cool  Skill/v1.2 " is trimmed and lowercased, then "/" and "." become hyphens ("my_cool
// skill-v1-2"), then the underscore and the blanks do: "my-cool-skill-v1-2". Because separators
// and dots go, "../x" ends as "x" and cannot climb out of the skills directory.
std::string SkillCreationService::normalizedName(std::string_view name) {
  auto text = scalars(unicode::lowercased(unicode::trimWhitespaceAndNewlines(name)));
  text = collapseRuns(text, isPathSeparatorOrDot);
  text = collapseRuns(text, isBlankOrUnderscore);
  // Hyphens from the two passes can meet: "a. b" turns into "a- b", then "a--b", and here into
  // "a-b".
  text = collapseRuns(text, isHyphen, 2);
  while (!text.empty() && text.front() == U'-') text.erase(text.begin());
  while (!text.empty() && text.back() == U'-') text.pop_back();
  std::string result;
  for (const auto scalar : text) {
    // Other scalars vanish without a replacement: "c++" gives "c", and "!!!" gives an empty name,
    // which create() refuses.
    if (scalar == U'-' || isLetterOrNumber(scalar)) unicode::appendUTF8(result, scalar);
  }
  return result;
}

std::string SkillCreationService::skillDocument(const SkillMetadata& skill, const std::optional<std::string>& content) {
  const auto body = unicode::trimWhitespaceAndNewlines(content.value_or(""));
  // Content that opens with "---" is taken to bring its own front matter, so neither a header nor
  // a title is added.
  if (body.starts_with("---")) return body + "\n";
  std::string text = "---\nname: " + skill.name + "\ndescription: " + skill.description + "\n---\n\n";
  // A body with its own top heading keeps it, which avoids two titles. Otherwise the title is put
  // in front: title "Notes" with body "Use it" gives "# Notes", a blank line, then "Use it";
  // without a body the heading stands alone.
  if (body.starts_with("# ")) {
    text += body;
  } else {
    text += "# " + skill.title;
    if (!body.empty()) text += "\n\n" + body;
  }
  return text + "\n";
}

void SkillCreationService::writeMetadata(const SkillMetadata& skill, const fs::path& folder) const {
  const auto encoded = provider_skill::encodedMetadataFile(skill);
  const auto file = folder / "metadata.json";
  // Measured on the encoded bytes, with a size exactly at the limit allowed. The check precedes
  // the folder's creation, so a refused skill leaves nothing on disk.
  if (encoded.size() > maxMetadataSize) {
    throw SkillCreationError::metadataTooLarge(file.string(), static_cast<std::int64_t>(encoded.size()),
                                               static_cast<std::int64_t>(maxMetadataSize));
  }
  // Does nothing when the folder is already there, as in update().
  fs::create_directories(folder);
  writer_(file, encoded);
}

void SkillCreationService::writeDocument(const std::string& text, const fs::path& folder) const {
  fs::create_directories(folder);
  writer_(folder / "SKILL.md", text);
}

std::optional<fs::path> SkillCreationService::existingSkillDirectory(const std::string& projectPath,
                                                                     const std::string& name) const {
  for (const auto& folder : candidateSkillDirectories(projectPath, name)) {
    // A folder that leads out is refused as such, not passed over as missing.
    if (entryExists(folder)) ensureInsideSkillsDirectory(folder);
    // Loading decides, not mere existence: a folder the loader does not accept is passed over and
    // the next configuration directory gets its turn.
    if (loader_.loadSkill(folder)) return folder;
  }
  return std::nullopt;
}

SkillMetadata SkillCreationService::create(const std::string& projectPath, const std::string& name,
                                           const std::string& title, const std::string& description,
                                           const std::vector<std::string>& triggers,
                                           const std::optional<std::string>& content) const {
  const auto normalized = normalizedName(name);
  if (normalized.empty()) throw SkillCreationError::invalidName("name is empty after normalization");
  const auto trimmedPath = unicode::trimWhitespaceAndNewlines(projectPath);
  // Looks in each candidate directory, not just the one written to, so a name in use under another
  // configuration directory is refused too. Any entry counts, including a plain file or a broken
  // link.
  for (const auto& existing : candidateSkillDirectories(trimmedPath, normalized)) {
    if (entryExists(existing)) throw SkillCreationError::alreadyExists(existing.string());
  }
  if (trimmedPath.empty()) throw SkillCreationError::invalidName("project path is empty");
  // Empty when the directory cannot be confined to the project; the error then names the place
  // that would have been used.
  const auto skillsDirectory = ProjectConfigDirectory::confinedDirectoryURL(trimmedPath, "skills");
  if (!skillsDirectory) {
    throw SkillCreationError::directoryUnavailable(primarySkillPath(trimmedPath, normalized) +
                                                   " leads outside the project");
  }
  const auto folder = paths::standardPath(*skillsDirectory / normalized);
  // Has to precede the first write, since the writing helpers make no such check themselves.
  ensureInsideSkillsDirectory(folder);

  // The normalized name serves as id, name and folder name, and as the title when none is given.
  auto skill = SkillMetadata::make(normalized, normalized, title.empty() ? normalized : title, description, triggers);
  writeMetadata(skill, folder);
  try {
    writeDocument(skillDocument(skill, content), folder);
  } catch (...) {
    // The folder did not exist before this call: a half-written skill would block the next create.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    throw;
  }
  // Reading back gives the caller what the disk now holds, with the content path and file date
  // that the record built above was not given.
  if (auto stored = readSkill(normalized, folder)) return std::move(*stored);
  return skill;
}

SkillMetadata SkillCreationService::update(const std::string& projectPath, const std::string& name,
                                           const std::optional<std::string>& title,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::vector<std::string>>& triggers,
                                           const std::optional<std::string>& content) const {
  const auto normalized = normalizedName(name);
  // An empty normalized name yields no candidates, so it ends as notFound here rather than as
  // invalidName.
  const auto folder = existingSkillDirectory(projectPath, normalized);
  if (!folder) throw SkillCreationError::notFound(primarySkillPath(projectPath, normalized));
  const auto metadataFile = *folder / "metadata.json";
  const auto stored = readSkill(normalized, *folder);
  if (!stored) throw SkillCreationError::invalidFile(metadataFile.string());

  // An absent argument keeps the stored value, while a given one replaces it even if empty: an
  // empty description clears the old one. The version has no argument and is carried over.
  auto skill = SkillMetadata::make(normalized, normalized, title.value_or(stored->title),
                                   description.value_or(stored->description), triggers.value_or(stored->triggers),
                                   stored->version);
  // Asks whether a value was given, not whether it differs, so passing the stored title again
  // still rewrites metadata.json.
  const bool changesMetadata = title || description || triggers;
  if (!changesMetadata && !content) return *stored;
  ensureInsideSkillsDirectory(*folder);
  // Both targets are checked before either is written, so a directory standing in SKILL.md's place
  // is reported with the metadata still unchanged.
  if (changesMetadata) ensureNotDirectory(metadataFile);
  if (content) ensureNotDirectory(*folder / "SKILL.md");

  std::optional<std::string> backup;
  if (changesMetadata) {
    std::error_code error;
    // Must be read before writeMetadata() replaces the file. It stays empty if the read fails or
    // only the content changes, and then there is nothing to put back.
    backup = paths::readFile(metadataFile, error);
    writeMetadata(skill, *folder);
  }
  if (content) {
    try {
      // Unlike in create(), the content is written exactly as given: no front matter, title or
      // final newline is added, so the caller passes the complete document.
      writeDocument(*content, *folder);
    } catch (...) {
      if (backup) {
        try {
          // Goes straight to the writer with the saved bytes, which restores the file without
          // encoding it again and without the size check.
          writer_(metadataFile, *backup);
        } catch (...) {
          // The first failure is the one reported.
        }
      }
      // The inner handler has ended by now, so this rethrows the document's failure even if the
      // restore failed too.
      throw;
    }
  }
  if (auto reread = readSkill(normalized, *folder)) return std::move(*reread);
  return skill;
}

fs::path SkillCreationService::remove(const std::string& projectPath, const std::string& name) const {
  const auto normalized = normalizedName(name);
  for (const auto& entry : candidateSkillDirectories(projectPath, normalized)) {
    // Presence is enough here, so a skill whose metadata no longer loads can still be removed.
    // Only the first entry found is handled; one of the same name in a later directory stays.
    if (!entryExists(entry)) continue;
    std::error_code error;
    // A link to a folder counts as the folder; removing it removes the link alone.
    if (!fs::is_directory(entry, error)) throw SkillCreationError::notFound(entry.string());
    // The throwing overload: a failure reaches the caller and may leave part of the folder behind.
    fs::remove_all(entry);
    return entry;
  }
  throw SkillCreationError::notFound(primarySkillPath(projectPath, normalized));
}

// The first candidate that loads wins. Unlike update() and remove(), a missing skill or an empty
// name gives nullopt and not an error.
std::optional<SkillMetadata> SkillCreationService::load(const std::string& projectPath, const std::string& name) const {
  for (const auto& folder : candidateSkillDirectories(projectPath, normalizedName(name))) {
    if (auto skill = loader_.loadSkill(folder)) return skill;
  }
  return std::nullopt;
}

Task<SkillMetadata> SkillCreationService::createSkill(std::string projectPath, std::string name, std::string title,
                                                      std::string description, std::vector<std::string> triggers,
                                                      std::optional<std::string> content) {
  // The arguments are owned by the coroutine and moved into the job, so the caller's strings may
  // go away. `this` is captured as a plain pointer, so the service must live until the task is
  // done.
  auto work = [this, projectPath = std::move(projectPath), name = std::move(name), title = std::move(title),
               description = std::move(description), triggers = std::move(triggers), content = std::move(content)] {
    return create(projectPath, name, title, description, triggers, content);
  };
  co_return co_await executor_->perform(std::move(work));
}

Task<SkillMetadata> SkillCreationService::updateSkill(std::string projectPath, std::string name,
                                                      std::optional<std::string> title,
                                                      std::optional<std::string> description,
                                                      std::optional<std::vector<std::string>> triggers,
                                                      std::optional<std::string> content) {
  // The optionals travel unchanged, which keeps "not given" distinct from "given but empty" for
  // update().
  auto work = [this, projectPath = std::move(projectPath), name = std::move(name), title = std::move(title),
               description = std::move(description), triggers = std::move(triggers), content = std::move(content)] {
    return update(projectPath, name, title, description, triggers, content);
  };
  co_return co_await executor_->perform(std::move(work));
}

Task<fs::path> SkillCreationService::deleteSkill(std::string projectPath, std::string name) {
  // The job's result is the path of the entry that was removed, as remove() returns it.
  auto work = [this, projectPath = std::move(projectPath), name = std::move(name)] {
    return remove(projectPath, name);
  };
  co_return co_await executor_->perform(std::move(work));
}

Task<std::optional<SkillMetadata>> SkillCreationService::loadSkill(std::string projectPath, std::string name) {
  // Runs on the same executor_ as the writing jobs, with the same need for the service to stay
  // alive.
  auto work = [this, projectPath = std::move(projectPath), name = std::move(name)] { return load(projectPath, name); };
  co_return co_await executor_->perform(std::move(work));
}

}  // namespace kivo::plugin_skill
