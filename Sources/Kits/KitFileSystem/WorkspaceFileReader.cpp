/*
 * Turns a path text into one of three results: text, image bytes or a report that the file is no
 * text. The path is resolved first, and stat sorts out missing entries and directories before any
 * content is read. After that the extension alone picks the image branch or the text branch. The
 * three make functions fill just the fields of their kind and leave the others at their defaults.
 */
#include "KitFileSystem/WorkspaceFileReader.hpp"

#include <sys/stat.h>

#include "KitFileSystem/TextFileCoding.hpp"
#include "KitFileSystem/WorkspaceFileError.hpp"
#include "KitFileSystem/WorkspacePathResolver.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::kit_file_system {

WorkspaceFileReadResult WorkspaceFileReadResult::makeText(std::string content, std::string resolvedPath,
                                                          bool truncated) {
  WorkspaceFileReadResult result;
  result.kind = Kind::text;
  result.content = std::move(content);
  result.resolvedPath = std::move(resolvedPath);
  result.truncated = truncated;
  return result;
}

WorkspaceFileReadResult WorkspaceFileReadResult::makeImage(platform::foundation::Bytes data, std::string mimeType,
                                                           std::string resolvedPath) {
  WorkspaceFileReadResult result;
  result.kind = Kind::image;
  result.data = std::move(data);
  result.mimeType = std::move(mimeType);
  result.resolvedPath = std::move(resolvedPath);
  return result;
}

WorkspaceFileReadResult WorkspaceFileReadResult::makeNonUTF8(std::string resolvedPath,
                                                             std::vector<std::string> extensions) {
  WorkspaceFileReadResult result;
  result.kind = Kind::nonUTF8;
  result.resolvedPath = std::move(resolvedPath);
  result.supportedImageExtensions = std::move(extensions);
  return result;
}

WorkspaceFileReadResult WorkspaceFileReader::read(std::string_view path) const {
  const std::filesystem::path file = WorkspacePathResolver::fileURL(path);
  const std::string resolved = file.string();
  // extension() includes the dot, so the first character is cut off: "Photo.PNG" gives "png". A
  // name such as ".png" has no extension for std::filesystem and is read as text.
  const std::string extension =
      platform::unicode::lowercased(file.extension().string().substr(file.extension().empty() ? 0 : 1));

  struct stat status {};
  // stat follows symbolic links, so a dangling link counts as missing and a link to a directory is
  // refused as a directory.
  if (::stat(file.c_str(), &status) != 0) throw WorkspaceFileError("File does not exist: " + resolved);
  if (S_ISDIR(status.st_mode)) throw WorkspaceFileError("Path is a directory, not a file: " + resolved);

  if (const auto image = supportedImageExtensions.find(extension); image != supportedImageExtensions.end()) {
    const std::string bytes = platform::paths::readFile(file);
    if (bytes.empty()) throw WorkspaceFileError("Image file is empty: " + resolved);
    return WorkspaceFileReadResult::makeImage(platform::foundation::toBytes(bytes), image->second, resolved);
  }

  auto decoded = detail::readTextFile(file);
  if (!decoded) {
    std::vector<std::string> extensions;
    for (const auto& [name, type] : supportedImageExtensions) extensions.push_back(name);  // the map is sorted
    return WorkspaceFileReadResult::makeNonUTF8(resolved, std::move(extensions));
  }
  // A negative limit becomes 0. Cast directly, -1 would turn into the largest size_t and nothing
  // would ever be cut.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(textCharacterLimit, 0));
  // Counting in grapheme clusters means a cut never splits a visible character. With a limit of 5,
  // five characters come back whole, and six come back as the first five with truncated set.
  if (platform::unicode::graphemeCount(decoded->text) > limit) {
    return WorkspaceFileReadResult::makeText(platform::unicode::graphemePrefix(decoded->text, limit), resolved, true);
  }
  return WorkspaceFileReadResult::makeText(std::move(decoded->text), resolved, false);
}

}  // namespace kivo::kit_file_system
