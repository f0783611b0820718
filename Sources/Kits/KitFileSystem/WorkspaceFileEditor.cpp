/*
 * Replaces a string in a text, either in a file on disk or in a text handed in, and describes the
 * change as a short diff. Both entry points lead to the same in-memory step, which finds the
 * match, adapts the replacement to the text's line endings and quotes, and builds the new text.
 * The disk version surrounds it with checks on the path and the file before it, and with encoding,
 * writing and recording the new date after it. Refusals are thrown, so reaching the write means
 * that every check has passed.
 */
#include "KitFileSystem/WorkspaceFileEditor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "KitFileSystem/CanonicalText.hpp"
#include "KitFileSystem/TextFileCoding.hpp"
#include "KitFileSystem/WorkspaceFileError.hpp"
#include "KitFileSystem/WorkspaceFileWrite.hpp"
#include "KitFileSystem/WorkspacePathResolver.hpp"
#include "KitFileSystem/WorkspaceReadFileState.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_file_system {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Range = std::pair<std::size_t, std::size_t>;

constexpr std::string_view leftSingle = "\u2018";
constexpr std::string_view rightSingle = "\u2019";
constexpr std::string_view leftDouble = "\u201C";
constexpr std::string_view rightDouble = "\u201D";

// Works from left to right without rescanning what it has inserted. `from` must not be empty: the
// search would succeed at the same place again and again.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text, start, at - start);
    result.append(to);
    start = at + from.size();
  }
  result.append(text, start);
  return result;
}

// Everything becomes "\n" first, with "\r\n" handled before a lone "\r", or one break would turn
// into two. With the ending "\r\n", "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
std::string convertingLineEndings(std::string_view text, std::string_view ending) {
  std::string result = replacingAll(replacingAll(text, "\r\n", "\n"), "\r", "\n");
  return ending == "\n" ? result : replacingAll(result, "\n", ending);
}

// Presence decides, not majority: a single "\r\n" makes it the ending of the whole text. It is
// looked for first because it contains both of the others. A text without a line break has no
// ending, and its edits are left unconverted.
std::optional<std::string> lineEnding(std::string_view content) {
  for (const char* ending : {"\r\n", "\n", "\r"}) {
    if (content.find(ending) != std::string_view::npos) return ending;
  }
  return std::nullopt;
}

// Typographic quotes as their plain forms, one character for one.
std::string normalizingQuotes(std::string_view text) {
  std::string result = replacingAll(text, leftSingle, "'");
  result = replacingAll(result, rightSingle, "'");
  result = replacingAll(result, leftDouble, "\"");
  return replacingAll(result, rightDouble, "\"");
}

// Plain quotes of `text` alternately as the opening and the closing typographic quote.
std::string alternating(std::string_view text, char plain, std::string_view opening, std::string_view closing) {
  std::string result;
  bool open = true;
  for (char c : text) {
    if (c != plain) {
      result.push_back(c);
      continue;
    }
    result.append(open ? opening : closing);
    open = !open;
  }
  return result;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Carries the file's quotes over to the replacement. Single and double quotes are judged apart,
// and a kind is converted only if the matched text has its typographic form and not its plain one.
// If “a” was matched, a replacement "b" becomes “b”; had the match mixed both forms, the
// replacement would stay as typed.
std::string preservingQuoteStyle(std::string text, std::string_view matched) {
  if ((contains(matched, leftSingle) || contains(matched, rightSingle)) && !contains(matched, "'")) {
    text = alternating(text, '\'', leftSingle, rightSingle);
  }
  if ((contains(matched, leftDouble) || contains(matched, rightDouble)) && !contains(matched, "\"")) {
    text = alternating(text, '"', leftDouble, rightDouble);
  }
  return text;
}

// Seconds and nanoseconds are added before the cast, so the fraction survives as far as the
// clock's tick can hold it.
Clock::time_point modificationDate(const struct stat& status) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// After its own write the conversation knows the file as it now is.
void recordRead(const std::optional<platform::foundation::UUID>& conversationID, WorkspaceReadFileState* state,
                const fs::path& file) {
  if (!conversationID || state == nullptr) return;
  if (const auto date = WorkspaceReadFileState::modificationDate(file)) {
    state->record(*conversationID, file.string(), WorkspaceReadFileSnapshot{*date});
  }
}

// Levenshtein distance over whole characters, keeping two rows of the table: `previous[j]` is the
// distance from the first i - 1 elements of `a` to the first j of `b`. "cat" and "cart" are 1
// apart.
std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  // The last swap has put the finished row into `previous`; with an empty `a` it is still the
  // initial row, whose last value is the size of `b`.
  return previous[b.size()];
}

// Suggests the closest file name in the same directory, compared in lower case. Problems while
// opening the directory only cost the suggestion, as the missing file is the error to report.
std::string missingFileMessage(std::string_view path, const fs::path& url) {
  std::string message =
      "File does not exist: " + std::string(path) + ". To create a new file, use an empty old_string.";
  const std::string wanted = platform::unicode::lowercased(url.filename().string());
  if (wanted.empty()) return message;
  const auto wantedCharacters = platform::unicode::graphemeClusters(wanted);
  const fs::path parent = url.parent_path();
  std::error_code error;
  fs::directory_iterator entries(parent, error);
  if (error) return message;
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    struct stat status {};
    // stat follows links, so a link to a directory and one whose target is missing are passed over
    // along with hidden names.
    if (name.starts_with(".") || ::stat(entry.path().c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    const std::size_t distance =
        editDistance(wantedCharacters, platform::unicode::graphemeClusters(platform::unicode::lowercased(name)));
    // On a tie, the entry the file system gave first is kept.
    if (!best || distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  // At distance zero the names differ in letter case at most, and no suggestion is made.
  if (!best || bestDistance == 0) return message;
  const std::size_t shorter = std::min(wantedCharacters.size(), platform::unicode::graphemeCount(*best));
  // About 60 % of the shorter name may differ, but at least 1 and at most 6 characters: a length
  // of 8 allows 4, a length of 1 allows 1, and a length of 20 allows 6.
  const auto threshold = std::clamp<std::size_t>(static_cast<std::size_t>(0.6 * static_cast<double>(shorter)), 1, 6);
  if (bestDistance > threshold) return message;
  return message + " Did you mean \"" + *best + "\" (" + (parent / *best).string() + ")?";
}

// The first occurrence of one of the candidates in the content: exactly (up to canonical
// equivalence), else with typographic quotes read as plain ones. Gives the text that matched, as it
// is to be searched for and replaced, and its first range.
std::optional<std::pair<std::string, Range>> findMatch(const std::string& content, const detail::CanonicalText& text,
                                                       const std::vector<std::string>& candidates) {
  // Every candidate gets its exact try before quotes are loosened for any of them, so an exact
  // match wins over an approximate one.
  for (const auto& candidate : candidates) {
    if (auto range = text.find(candidate)) return std::make_pair(candidate, *range);
  }
  const std::string plainContent = normalizingQuotes(content);
  const detail::CanonicalText plain(plainContent);
  for (const auto& candidate : candidates) {
    const auto range = plain.find(normalizingQuotes(candidate));
    if (!range) continue;
    // Positions are carried over as character counts, because a typographic quote takes three
    // bytes and its plain form one. In a“b”c, searching for "b" matches characters 1 to 4 of the
    // plain text; in the original these are bytes 1 to 8, which cut out “b”.
    const std::size_t start = plain.characterIndex(range->first);
    const std::size_t length = plain.characterIndex(range->second) - start;
    if (start + length > text.characterCount()) continue;
    const std::size_t from = text.byteOffset(start);
    std::string cut = content.substr(from, text.byteOffset(start + length) - from);
    // The text as the file spells it is returned instead of the candidate, so later steps count
    // places with these very quotes and can see which quote style to keep.
    if (auto found = text.find(cut)) return std::make_pair(std::move(cut), *found);
  }
  return std::nullopt;
}

// Each search resumes where the last match ended, so matches do not overlap: "aa" is found twice
// in "aaaa" and once in "aaa". A match's end is a character boundary, as `find` requires of its
// start offset.
std::vector<Range> occurrences(const detail::CanonicalText& text, const std::string& matched) {
  std::vector<Range> ranges;
  for (auto range = text.find(matched); range; range = text.find(matched, range->second)) ranges.push_back(*range);
  return ranges;
}

// The ranges must be in ascending order and must not overlap, as those from occurrences are;
// otherwise `first - start` would wrap around.
std::string replacing(const std::string& content, const std::vector<Range>& ranges, const std::string& replacement) {
  std::string result;
  result.reserve(content.size() + ranges.size() * replacement.size());
  std::size_t start = 0;
  for (const auto& [first, end] : ranges) {
    result.append(content, start, first - start);
    result += replacement;
    start = end;
  }
  result.append(content, start);
  return result;
}

// Gives at least one line, even for an empty text, and "a\n" gives "a" and "". The views point
// into `text`, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    result.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  result.push_back(text.substr(start));
  return result;
}

// The replacement in the text of an existing file (every refusal of it; nothing is written).
WorkspaceTextEdit editedText(const std::string& content, std::string_view path, std::string_view oldString,
                             std::string_view newString, bool replaceAll) {
  std::optional<WorkspaceFileEditOutcome> outcome;
  std::string newContent;
  // An empty old string means writing the whole text, which is allowed only over a file that holds
  // nothing but whitespace.
  if (oldString.empty()) {
    if (!platform::unicode::trimWhitespaceAndNewlines(content).empty()) {
      throw WorkspaceFileError("Cannot create new file — file already exists and has content.");
    }
    newContent = std::string(newString);
    outcome = WorkspaceFileEditOutcome::wroteEmptyFile(std::string(path));
  } else {
    const auto ending = lineEnding(content);
    std::vector<std::string> candidates{std::string(oldString)};
    if (ending) {
      std::string converted = convertingLineEndings(oldString, *ending);
      // Lets an old string typed with "\n" match in a file that uses "\r\n". The string as given
      // stays first and so is preferred.
      if (converted != oldString) candidates.push_back(std::move(converted));
    }
    const detail::CanonicalText text(content);
    const auto match = findMatch(content, text, candidates);
    if (!match) {
      std::string shown(oldString);
      if (platform::unicode::graphemeCount(shown) > 200) shown = platform::unicode::graphemePrefix(shown, 200) + "...";
      throw WorkspaceFileError("String to replace not found in file.\nString: " + shown);
    }
    const auto& [matched, firstRange] = *match;
    const auto all = occurrences(text, matched);
    const auto matchCount = static_cast<std::int64_t>(all.size());
    if (matchCount >= 2 && !replaceAll) {
      throw WorkspaceFileError("Found " + std::to_string(matchCount) +
                               " matches of the string to replace, but replace_all is false. To replace all "
                               "occurrences, set replace_all to true. To replace only one occurrence, please provide "
                               "more context to uniquely identify the instance.");
    }
    // The new string takes the file's line ending whichever candidate matched, so an edit does not
    // introduce a second kind of break.
    std::string replacement = ending ? convertingLineEndings(newString, *ending) : std::string(newString);
    replacement = preservingQuoteStyle(std::move(replacement), matched);
    newContent = replaceAll ? replacing(content, all, replacement)
                            : replacing(content, std::vector<Range>{firstRange}, replacement);
    // Checked on the result because differing strings can still come to the same text: in a "\n"
    // file, replacing "a\nb" by "a\r\nb" changes nothing once the ending is converted.
    if (detail::canonicallyEqual(newContent, content)) throw WorkspaceFileError("Replacement produced no changes.");
    outcome = WorkspaceFileEditOutcome::updated(std::string(path), matchCount, replaceAll,
                                                WorkspaceFileEditor::diffSummary(content, newContent));
  }
  return WorkspaceTextEdit{std::move(newContent), std::move(*outcome)};
}

}  // namespace

// Compares line i with line i and does not align the texts. Going from "a\nb" to "x\na\nb", all
// three positions count as changed, although the note says that one line was added. The output
// runs from the first changed position to the last, with up to two lines of context on either
// side.
std::string WorkspaceFileEditor::diffSummary(std::string_view oldText, std::string_view newText) {
  // Only a text with a carriage return needs a normalised copy; a large file is not copied for nothing.
  std::string oldNormal;
  std::string newNormal;
  // The view is moved onto the normalised copy, which is declared outside the condition because
  // the line views refer to it until the end.
  if (contains(oldText, "\r")) oldText = oldNormal = convertingLineEndings(oldText, "\n");
  if (contains(newText, "\r")) newText = newNormal = convertingLineEndings(newText, "\n");
  const auto oldLines = lines(oldText);
  const auto newLines = lines(newText);
  const std::size_t count = std::max(oldLines.size(), newLines.size());
  auto changed = [&](std::size_t i) {
    const bool hasOld = i < oldLines.size();
    const bool hasNew = i < newLines.size();
    // A position that only one of the texts has counts as changed; the lines are compared only
    // where both have one.
    return hasOld != hasNew || (hasOld && oldLines[i] != newLines[i]);
  };
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!changed(i)) continue;
    if (!first) first = i;
    last = i;
  }
  // Texts that differ only in their kind of line break end up here, as both were normalised.
  if (!first) return "(No visible changes in diff)";

  std::string body;
  auto emit = [&](std::size_t number, char marker, std::string_view line) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%4zu%c ", number, marker);
    body += prefix;
    body += line;
    body += '\n';
  };
  // Indices start at 0 and printed numbers at 1: a change at index 5 of 10 lines covers indices 3
  // to 7, printed as 4 to 8. The test on `*first` keeps the unsigned subtraction from wrapping,
  // and `count` is at least 1.
  const std::size_t from = *first >= 2 ? *first - 2 : 0;
  const std::size_t to = std::min(last + 2, count - 1);
  for (std::size_t i = from; i <= to; ++i) {
    const bool hasOld = i < oldLines.size();
    const bool hasNew = i < newLines.size();
    if (hasOld && hasNew && oldLines[i] == newLines[i]) {
      emit(i + 1, ' ', oldLines[i]);
      continue;
    }
    if (hasOld) emit(i + 1, '-', oldLines[i]);
    if (hasNew) emit(i + 1, '+', newLines[i]);
  }
  // Signed, because the new text may have fewer lines and the sizes are unsigned.
  const auto difference = static_cast<long long>(newLines.size()) - static_cast<long long>(oldLines.size());
  std::string note = "(lines modified in place)";
  if (difference != 0) {
    const long long amount = difference > 0 ? difference : -difference;
    note =
        "(" + std::to_string(amount) + " line" + (amount == 1 ? "" : "s") + (difference > 0 ? " added)" : " removed)");
  }
  return "```\n" + body + "```\n" + note;
}

// The order matters: what can be refused from the arguments or the file's status comes before the
// content is read, and the edit is worked out in full before anything is written.
WorkspaceFileEditOutcome WorkspaceFileEditor::edit(std::string_view path, std::string_view oldString,
                                                   std::string_view newString, bool replaceAll,
                                                   const std::optional<platform::foundation::UUID>& conversationID,
                                                   WorkspaceReadFileState* readFileState) {
  const fs::path url = WorkspacePathResolver::fileURL(path);
  const std::string resolved = url.string();
  if (detail::canonicallyEqual(oldString, newString)) {
    throw WorkspaceFileError("No changes to make — old_string and new_string are exactly the same.");
  }

  struct stat status {};
  // stat follows links, so a link whose target is missing counts as a missing file. Such a file
  // can only be created, which takes an empty old string.
  if (::stat(url.c_str(), &status) != 0) {
    if (!oldString.empty()) throw WorkspaceFileError(missingFileMessage(path, url));
    const fs::path parent = url.parent_path();
    struct stat parentStatus {};
    if (::stat(parent.c_str(), &parentStatus) != 0) {
      fs::create_directories(parent);
    } else if (!S_ISDIR(parentStatus.st_mode)) {
      throw WorkspaceFileError("Parent path is not a directory: " + parent.string());
    }
    // A link whose target is missing is not followed to create a file wherever it points.
    detail::writeWorkspaceFile(url, newString, platform::paths::ExistingTarget::refuseLink);
    recordRead(conversationID, readFileState, url);
    return WorkspaceFileEditOutcome::createdNewFile(std::string(path));
  }
  // A directory would also fail the next check; testing it first gives it the more precise
  // message.
  if (S_ISDIR(status.st_mode)) throw WorkspaceFileError("Path is a directory, not a file: " + resolved);
  // A device or a FIFO never ends or blocks the reader.
  if (!S_ISREG(status.st_mode)) throw WorkspaceFileError("Path is not a regular file: " + resolved);
  // Judged from the status, before the content is loaded into memory.
  if (status.st_size > maxEditableFileBytes) {
    throw WorkspaceFileError("File is too large to edit safely (" + std::to_string(status.st_size) +
                             " bytes; limit is " + std::to_string(maxEditableFileBytes) + " bytes).");
  }
  if (conversationID && readFileState != nullptr) {
    readFileState->ensureUnchangedSinceRead(*conversationID, resolved, modificationDate(status));
  }
  // The file that is read is the one written: a link at the path is followed once, here, and a link
  // put in its place meanwhile is refused rather than followed.
  std::error_code unresolved;
  const fs::path file = fs::canonical(url, unresolved);
  if (unresolved) throw fs::filesystem_error("cannot resolve the file", url, unresolved);

  auto decoded = detail::readTextFile(file);
  if (!decoded) throw WorkspaceFileError("File content is not valid text.");
  // Throws on a refusal, with the file on disk still untouched.
  auto [newContent, outcome] = editedText(decoded->text, path, oldString, newString, replaceAll);

  if (decoded->encoding == detail::TextEncoding::utf8) {
    detail::writeWorkspaceFile(file, newContent, platform::paths::ExistingTarget::refuseLink);
  } else {
    // Decoding took the byte-order mark off; encoding puts it back, so the file keeps its format.
    detail::writeWorkspaceFile(file, detail::encodeText(newContent, decoded->encoding),
                               platform::paths::ExistingTarget::refuseLink);
  }
  // Comes after the write so that the date recorded is the one the write produced.
  recordRead(conversationID, readFileState, file);
  // A structured binding is not moved implicitly on return, so without the explicit move the
  // strings would be copied.
  return std::move(outcome);
}

WorkspaceTextEdit WorkspaceFileEditor::editText(const std::optional<std::string>& content, std::string_view path,
                                                std::string_view oldString, std::string_view newString,
                                                bool replaceAll) {
  if (detail::canonicallyEqual(oldString, newString)) {
    throw WorkspaceFileError("No changes to make — old_string and new_string are exactly the same.");
  }
  // No content and empty content differ: with an empty old string, the first is reported as a
  // created file and the second as an overwritten empty one.
  if (!content) {
    if (!oldString.empty()) throw WorkspaceFileError(missingFileMessage(path, WorkspacePathResolver::fileURL(path)));
    return WorkspaceTextEdit{std::string(newString), WorkspaceFileEditOutcome::createdNewFile(std::string(path))};
  }
  return editedText(*content, path, oldString, newString, replaceAll);
}

}  // namespace kivo::kit_file_system
