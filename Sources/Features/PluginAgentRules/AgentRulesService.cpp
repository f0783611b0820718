/*
 * Finds, reads, creates and loads the Markdown rule documents of a project. The asynchronous
 * methods hand owned copies of their arguments to the executor, which runs the matching static
 * method ending in Now. Those methods get their folders from ProjectConfigDirectory, and where
 * several are candidates an earlier one wins over a later one with the same name. Listing and
 * reading report trouble by throwing, while loading definitions passes over what it cannot use.
 * Title and description come from the document text by one shared routine, so the results agree on
 * them.
 */
#include "PluginAgentRules/AgentRulesService.hpp"

#include <algorithm>
#include <fstream>
#include <unordered_set>

#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "KitFileSystem/TextFileCoding.hpp"
#include "KitFileSystem/WorkspaceFileWrite.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Paths/FileAttributes.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_agent_rules {

namespace fs = std::filesystem;
namespace paths = platform::paths;
namespace unicode = platform::unicode;
using kit_agent_tool::ProjectConfigDirectory;
using platform::async::Task;
using Kind = AgentRulesError::Kind;

namespace {

constexpr const char* untitled = "Untitled Rule";
constexpr const char* noDescription = "No description available";

// The switch has no default, so a compiler can warn when a new kind lacks a text. The return after
// it serves only a value outside the enumerators.
std::string describe(Kind kind, const std::string& payload) {
  switch (kind) {
    case Kind::directoryNotFound:
      return "Rules directory not found: " + payload;
    case Kind::notADirectory:
      return "Rules path is not a directory: " + payload;
    case Kind::directoryUnreadable:
      return "Rules directory is not readable: " + payload;
    case Kind::fileNotFound:
      return "Rule file not found: " + payload;
    case Kind::fileAlreadyExists:
      return "Rule file already exists: " + payload;
    case Kind::invalidFileFormat:
      return "Invalid file format: " + payload;
    case Kind::pathTraversal:
      return "Rule filename must stay within the rules directory: " + payload;
    case Kind::outsideProject:
      return "Rules directory leads outside the project: " + payload;
  }
  return payload;
}

bool isLineBreak(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// Every single line-break character ends a line, so CR LF leaves an empty line between them.
std::vector<std::string> lines(std::string_view text) {
  // Starts with one empty line, so empty text gives one line, and "a\n" gives "a" and "".
  std::vector<std::string> result(1);
  // Steps by whole decoded characters, since some line breaks take several bytes in UTF-8. The
  // loop relies on every decoded length being at least one.
  for (std::size_t offset = 0; offset < text.size();) {
    const auto decoded = unicode::decodeUTF8(text, offset);
    if (isLineBreak(decoded.value)) {
      result.emplace_back();
    } else {
      result.back().append(text.substr(offset, decoded.length));
    }
    offset += decoded.length;
  }
  return result;
}

bool isHiddenName(const fs::path& entry) { return entry.filename().string().starts_with('.'); }
// The extension is matched by exact case: "style.md" counts, "style.MD" and ".style.md" do not.
bool isRuleDocumentName(const fs::path& entry) { return !isHiddenName(entry) && entry.extension() == ".md"; }

// The name without its last extension; a leading dot starts no extension.
std::string withoutLastExtension(const std::string& name) {
  // Only a dot inside the last path component counts. "a.b.md" gives "a.b", "sub/.x" stays whole
  // because its dot opens the name, and "v1.2/readme" stays whole because its dot lies before the
  // slash.
  const auto slash = name.rfind('/');
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot <= start) return name;
  return name.substr(0, dot);
}

std::string withoutTrailingSlash(std::string path) {
  // Removes one slash at most, and leaves the root "/" as it is.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Always throws; the return type only lets textOf use it in a return statement.
std::string unreadableText(const fs::path& file) {
  throw fs::filesystem_error("The rule document is not readable text", file,
                             std::make_error_code(std::errc::illegal_byte_sequence));
}

std::string textOf(const fs::path& file) {
  auto decoded = kit_file_system::detail::readTextFile(file);
  if (!decoded) return unreadableText(file);
  return std::move(decoded->text);
}

paths::FileAttributes attributesOf(const fs::path& file, paths::LinkHandling links) {
  std::error_code error;
  auto attributes = paths::fileAttributes(file, links, error);
  if (!attributes) throw fs::filesystem_error("The rule document's attributes cannot be read", file, error);
  return *attributes;
}

// Covers file attributes that carry no such time.
Date dateOr(const std::optional<std::chrono::system_clock::time_point>& point, Date fallback) {
  return point ? Date::fromTimePoint(*point) : fallback;
}

// At most `limit` bytes of the document decoded; `truncated` tells whether the file held more. A
// cut through a character (of any encoding) gives back up to three bytes.
std::optional<std::string> readPrefix(const fs::path& file, std::uintmax_t limit, bool& truncated) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  // One byte beyond the limit is asked for, to learn whether the file goes on. With a limit of 4,
  // a file of 6 bytes yields 5, so it is truncated and cut to 4; a file of exactly 4 yields 4 and
  // counts as complete.
  std::string bytes(limit + 1, '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the end and fail bits, which is normal here; only the bad
  // bit means a read error.
  if (stream.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  truncated = bytes.size() > limit;
  if (truncated) bytes.resize(limit);
  // An uncut file gets a single try with all its bytes, so bad text there is refused. After a cut,
  // up to three more tries drop one byte each: if the cut left 3 bytes of a 4-byte character, the
  // try with spare at 3 ends cleanly before it.
  for (int spare = 0; spare <= (truncated ? 3 : 0) && spare <= static_cast<int>(bytes.size()); ++spare) {
    if (auto decoded = kit_file_system::detail::decodeText(std::string_view(bytes).substr(0, bytes.size() - spare))) {
      return std::move(decoded->text);
    }
  }
  return std::nullopt;
}

}  // namespace

// The description is built from the two members and not from the parameters, as payload has been
// moved from by then. Both members must therefore be declared before description_.
AgentRulesError::AgentRulesError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

// Observers find the project under projectPathKey, as the sender is null. createRuleNow does not
// post this itself.
void AgentRulesChange::post(const std::string& projectPath) {
  platform::notifications::UserInfo info;
  info[projectPathKey] = projectPath;
  platform::notifications::NotificationCenter::defaultCenter().post(didChangeNotification, nullptr, std::move(info));
}

const std::shared_ptr<AgentRulesService>& AgentRulesService::shared() {
  static const auto instance = std::make_shared<AgentRulesService>();
  return instance;
}

// The title is the first line starting with "# " after trimming, and the description is up to
// three lines of the first paragraph after it. "# Style", "", "Use tabs.", "Keep lines short.",
// "", "More" gives "Style" and "Use tabs. Keep lines short."
std::pair<std::string, std::string> AgentRulesService::extractTitleAndDescription(std::string_view text) {
  const auto all = lines(text);
  std::string title;
  std::size_t scanFrom = 0;
  for (std::size_t index = 0; index < all.size(); ++index) {
    const auto trimmed = unicode::trimWhitespace(all[index]);
    // "## Part" does not match, so a deeper heading never becomes the title.
    if (!trimmed.starts_with("# ")) continue;
    title = unicode::trimWhitespace(std::string_view(trimmed).substr(2));
    scanFrom = index + 1;
    break;
  }
  // Without a heading scanFrom is still 0, so the description is sought from the top of the
  // document.
  if (title.empty()) title = untitled;

  std::vector<std::string> collected;
  for (std::size_t index = scanFrom; index < all.size() && collected.size() < 3; ++index) {
    auto line = unicode::trimWhitespace(all[index]);
    if (line.empty() || line.starts_with('#')) {
      // Blank lines and headings are skipped until text has been found; after that the first of
      // them ends the paragraph.
      if (!collected.empty()) break;
      continue;
    }
    collected.push_back(std::move(line));
  }
  std::string joined;
  for (const auto& line : collected) joined += (joined.empty() ? "" : " ") + line;
  // Counts graphemes and not bytes, so the cut does not split an accented letter or an emoji.
  auto description = unicode::graphemePrefix(joined, 200);
  if (description.empty()) description = noDescription;
  return {std::move(title), std::move(description)};
}

std::string AgentRulesService::composeDocument(std::string_view title, std::string_view content) {
  if (content.empty()) return "# " + std::string(title) + "\n\n";
  // Content that brings its own heading is kept unchanged and the given title is dropped. With the
  // title "Style", the content "Use tabs." becomes "# Style\n\nUse tabs.", while "# Own" stays "#
  // Own".
  if (content.starts_with("# ")) return std::string(content);
  return "# " + std::string(title) + "\n\n" + std::string(content);
}

// Turns a name from a caller into a path inside the rules directory, or throws pathTraversal.
// Subfolders such as "sub/a.md" are not refused as such. The last argument decides how a link at
// the end of the path is treated.
fs::path AgentRulesService::resolveRuleFileURL(const fs::path& rulesDirectory, const std::string& filename,
                                               paths::LinkHandling last) {
  const auto refuse = [&] { return AgentRulesError(Kind::pathTraversal, filename); };
  if (filename.empty() || filename.front() == '/') throw refuse();
  auto candidate = paths::confinedPath(rulesDirectory, filename, last);
  if (!candidate) throw refuse();
  return std::move(*candidate);
}

std::vector<AgentRuleMetadata> AgentRulesService::listRulesNow(const std::string& projectPath) {
  std::vector<AgentRuleMetadata> result;
  std::unordered_set<std::string> seen;
  bool found = false;
  for (const auto& candidate : ProjectConfigDirectory::confinedCandidateURLs(projectPath, "rules")) {
    const auto directoryText = withoutTrailingSlash(candidate.string());
    const fs::path directory(directoryText);
    std::error_code error;
    const auto status = fs::status(directory, error);
    // A missing candidate is passed over, but one that exists and is no directory ends the whole
    // listing.
    if (!fs::exists(status)) continue;
    if (!fs::is_directory(status)) throw AgentRulesError(Kind::notADirectory, directoryText);
    fs::directory_iterator entries(directory, error);
    if (error) throw AgentRulesError(Kind::directoryUnreadable, directoryText);
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
      if (error) throw AgentRulesError(Kind::directoryUnreadable, directoryText);
      const auto& entry = it->path();
      if (!isRuleDocumentName(entry)) continue;
      // The attributes are those of the entry itself, so a symbolic link is not a regular file and
      // is left out of the list.
      const auto attributes = attributesOf(entry, paths::LinkHandling::entry);
      if (attributes.type != paths::FileAttributes::Type::regular) continue;
      const auto filename = entry.filename().string();
      // The same file name in a later candidate directory is hidden by the earlier one.
      if (!seen.insert(filename).second) continue;
      auto [title, description] = extractTitleAndDescription(textOf(entry));
      result.push_back(AgentRuleMetadata{withoutLastExtension(filename), filename, std::move(title),
                                         std::move(description), static_cast<std::int64_t>(attributes.size),
                                         dateOr(attributes.modifiedAt, Date::now()), entry.string()});
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; this
    // check keeps a partial listing from passing as complete.
    if (error) throw AgentRulesError(Kind::directoryUnreadable, directoryText);
    // An existing but empty directory counts as found, so the result is then an empty list and not
    // an error.
    found = true;
  }
  if (!found) {
    auto primary = ProjectConfigDirectory::directoryURL(projectPath, "rules").string();
    if (!primary.ends_with('/')) primary += '/';
    throw AgentRulesError(Kind::directoryNotFound, primary);
  }
  // Newest first; documents with equal times keep the order in which they were found. One without
  // a modification time was given the current time above and so sorts near the front.
  std::stable_sort(result.begin(), result.end(),
                   [](const AgentRuleMetadata& a, const AgentRuleMetadata& b) { return a.modifiedAt > b.modifiedAt; });
  return result;
}

AgentRule AgentRulesService::readRuleNow(const std::string& projectPath, const std::string& filename) {
  for (const auto& directory : ProjectConfigDirectory::confinedCandidateURLs(projectPath, "rules")) {
    // The guard of writing, and a link at the end must lead into the rules directory too: a name
    // from outside never reads beyond it.
    const auto file = resolveRuleFileURL(directory, filename, paths::LinkHandling::target);
    std::error_code error;
    // Not in this directory, so the next candidate is tried; the search ends at the first file
    // found.
    if (!fs::exists(file, error)) continue;
    auto text = textOf(file);
    // The text was read through a link, if there is one, so size and dates must also be those of
    // the file it leads to.
    const auto attributes = attributesOf(file, paths::LinkHandling::target);
    const auto now = Date::now();
    auto [title, description] = extractTitleAndDescription(text);
    return AgentRule{withoutLastExtension(filename),
                     filename,
                     std::move(title),
                     std::move(description),
                     static_cast<std::int64_t>(attributes.size),
                     dateOr(attributes.createdAt, now),
                     dateOr(attributes.modifiedAt, now),
                     file.string(),
                     std::move(text)};
  }
  // The message names the path in the primary directory, even though the other candidates were
  // searched as well.
  throw AgentRulesError(
      Kind::fileNotFound,
      paths::standardPath(ProjectConfigDirectory::directoryURL(projectPath, "rules") / filename).string());
}

AgentRule AgentRulesService::createRuleNow(const std::string& projectPath, const std::string& filename,
                                           const std::string& title, const std::string& content) {
  const auto confined = ProjectConfigDirectory::confinedDirectoryURL(projectPath, "rules");
  if (!confined) {
    throw AgentRulesError(Kind::outsideProject, ProjectConfigDirectory::directoryURL(projectPath, "rules").string());
  }
  const auto& directory = *confined;
  std::error_code error;
  if (!fs::exists(directory, error)) fs::create_directories(directory);
  auto name = filename;
  // "style" becomes "style.md", and a name already ending in ".md" is kept.
  if (!name.ends_with(".md")) name += ".md";
  const auto target = resolveRuleFileURL(directory, name);
  // Checks each path component: in "a/.b/c.md" the second one starts at index 2 with a dot and is
  // refused. Listing and loading skip hidden documents, so a rule with such a name would be
  // written and then not show up. Empty components, as in "a//b.md", are passed over.
  for (std::size_t start = 0; start < name.size();) {
    auto slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (slash > start && name[start] == '.') {
      throw AgentRulesError(Kind::invalidFileFormat,
                            "Rule filename must not be hidden (no path component may start with '.'): " + filename);
    }
    start = slash + 1;
  }
  // Asks about the entry itself, so even a dangling link at the target counts as an existing file.
  if (fs::exists(fs::symlink_status(target, error))) throw AgentRulesError(Kind::fileAlreadyExists, target.string());
  auto text = composeDocument(title, content);
  kit_file_system::detail::writeWorkspaceFile(target, text, paths::ExistingTarget::replace);
  const auto now = Date::now();
  // Taken from the composed text and not from the title argument, so the result matches what a
  // later read derives from the document.
  auto [derivedTitle, description] = extractTitleAndDescription(text);
  // Size and both dates come from the text in memory and the clock; the new file is not read back.
  const auto size = static_cast<std::int64_t>(text.size());
  return AgentRule{withoutLastExtension(name),
                   name,
                   std::move(derivedTitle),
                   std::move(description),
                   size,
                   now,
                   now,
                   target.string(),
                   std::move(text)};
}

// Gathers the rules as definitions, in the order of the directories and by file name within each.
// A missing or unreadable directory does not throw here: the iterator is then at its end and at
// worst the list is empty.
std::vector<AgentRuleDefinition> AgentRulesService::loadRuleDefinitionsNow(const std::string& projectPath) {
  std::vector<AgentRuleDefinition> result;
  std::unordered_set<std::string> seen;
  for (const auto& directory : ProjectConfigDirectory::confinedCandidateURLs(projectPath, "rules")) {
    std::error_code error;
    std::vector<fs::path> documents;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      if (isRuleDocumentName(it->path())) documents.push_back(it->path());
    }
    // Directory iteration has no defined order, so sorting keeps the result the same from call to
    // call. Names compare by bytes, which puts "B.md" before "a.md".
    std::sort(documents.begin(), documents.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& document : documents) {
      const auto id = withoutLastExtension(document.filename().string());
      if (seen.contains(id)) continue;
      // A link may name another document of the rules folder, never a file outside it: a cloned
      // project's planted link would otherwise send any file of the user to the model.
      if (!paths::confinedPath(directory, document.filename().string(), paths::LinkHandling::target)) continue;
      bool truncated = false;
      auto text = readPrefix(document, maxDefinitionBytes, truncated);
      if (!text) continue;
      // Marked only after a successful read: if "style.md" cannot be decoded in the first
      // directory, the one in the next can still take its place.
      seen.insert(id);
      auto [title, description] = extractTitleAndDescription(*text);
      // Added after title and description are derived, so the marker cannot end up in them. The
      // text may therefore exceed maxDefinitionBytes by the marker and its line break.
      if (truncated) *text += std::string("\n") + truncationMarker;
      result.push_back(AgentRuleDefinition{id, std::move(title), std::move(description), std::move(*text), "project"});
    }
  }
  return result;
}

Task<std::vector<AgentRuleMetadata>> AgentRulesService::listRules(std::string projectPath) {
  // The job owns its strings and captures neither this nor a reference, so it does not depend on
  // the service or on the caller's arguments while it runs. The other three methods below do the
  // same.
  auto work = [path = std::move(projectPath)] { return listRulesNow(path); };
  co_return co_await executor_->perform(std::move(work));
}

Task<AgentRule> AgentRulesService::readRule(std::string projectPath, std::string filename) {
  auto work = [path = std::move(projectPath), name = std::move(filename)] { return readRuleNow(path, name); };
  co_return co_await executor_->perform(std::move(work));
}

Task<AgentRule> AgentRulesService::createRule(std::string projectPath, std::string filename, std::string title,
                                              std::string content) {
  auto work = [path = std::move(projectPath), name = std::move(filename), title = std::move(title),
               content = std::move(content)] { return createRuleNow(path, name, title, content); };
  co_return co_await executor_->perform(std::move(work));
}

Task<std::vector<AgentRuleDefinition>> AgentRulesService::loadRuleDefinitions(std::string projectPath) {
  auto work = [path = std::move(projectPath)] { return loadRuleDefinitionsNow(path); };
  co_return co_await executor_->perform(std::move(work));
}

}  // namespace kivo::plugin_agent_rules
