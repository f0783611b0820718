/*
 * Turns a skills directory into skill records. The scan filters the directory's entries, then
 * checks a remaining folder for its location, its two files and the metadata size before anything
 * is read or decoded. A failed check gives up on that folder alone, and the scan goes on with the
 * next. The Markdown body is not read here; the record carries its path and modification time.
 */
#include "ProviderSkill/SkillDirectoryLoader.hpp"

#include "Platform/Paths/FileAttributes.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_skill {

namespace fs = std::filesystem;
namespace paths = platform::paths;

namespace {

bool isBlank(const std::string& text) { return platform::unicode::trimWhitespaceAndNewlines(text).empty(); }

bool isHidden(const fs::path& entry) { return entry.filename().string().starts_with('.'); }

}  // namespace

std::vector<SkillMetadata> SkillDirectoryLoader::load(const fs::path& directory) const {
  std::vector<SkillMetadata> result;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return result;
  // A range-for would advance with the throwing operator++. increment(error) reports through
  // `error` instead, and the skills found so far are still returned.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    // The limit counts accepted skills, not entries, and applies before sorting: with a limit of 2
    // and valid skills listed as c, b, a, the result is b, c.
    if (error || result.size() >= maxSkillCount) break;
    const auto& entry = *it;
    if (isHidden(entry.path())) continue;
    std::error_code typeError;
    // The entry itself: a symbolic link to a folder is not a skill folder.
    if (entry.symlink_status(typeError).type() != fs::file_type::directory || typeError) continue;
    if (auto skill = loadSkill(entry.path())) result.push_back(std::move(*skill));
  }
  // The data member of the same name hides the free function inside this struct, so the call has
  // to be qualified.
  if (sortByName) provider_skill::sortByName(result);
  return result;
}

std::optional<SkillMetadata> SkillDirectoryLoader::loadSkill(const fs::path& folder) const {
  const auto metadataURL = folder / "metadata.json";
  const auto contentURL = folder / "SKILL.md";
  // The folder and both files, links followed, are the skills directory's own.
  const auto directory = paths::resolvedPath(paths::standardPath(folder).parent_path());
  const auto resolvedFolder = paths::resolvedPath(folder);
  // Equality is tested on its own, so a folder that resolves to the skills directory itself is
  // refused whether or not isWithin counts a directory as inside itself.
  if (resolvedFolder == directory || !paths::isWithin(resolvedFolder, directory) ||
      !paths::isWithin(paths::resolvedPath(metadataURL), directory) ||
      !paths::isWithin(paths::resolvedPath(contentURL), directory)) {
    return std::nullopt;
  }
  std::error_code error;
  // Both files must be there. The metadata's size comes from its attributes, so that an oversized
  // file is never read.
  const auto attributes = paths::fileAttributes(metadataURL, paths::LinkHandling::target, error);
  const auto contentAttributes = paths::fileAttributes(contentURL, paths::LinkHandling::target, error);
  // The limit is inclusive: by default 1048576 bytes pass and 1048577 do not.
  if (!attributes || !contentAttributes || attributes->size > maxMetadataSize) return std::nullopt;
  const auto text = paths::readFile(metadataURL, error);
  if (!text) return std::nullopt;
  auto decoded = decodedMetadataFile(*text);
  if (!decoded || isBlank(decoded->name) || isBlank(decoded->title)) return std::nullopt;
  // Without a modification time the current time stands in, so two loads of such a skill can give
  // unequal records.
  auto modifiedAt = contentAttributes->modifiedAt
                        ? platform::foundation::Date::fromTimePoint(*contentAttributes->modifiedAt)
                        : platform::foundation::Date::now();
  auto contentPath = fs::absolute(contentURL, error).string();
  if (error) contentPath = contentURL.string();
  // No id is passed, so the name becomes the id; the absent content makes resolvedContent() go to
  // the file.
  return SkillMetadata::make(std::nullopt, std::move(decoded->name), std::move(decoded->title),
                             std::move(decoded->description), std::move(decoded->triggers), std::move(decoded->version),
                             std::move(contentPath), std::nullopt, modifiedAt);
}

}  // namespace kivo::provider_skill
