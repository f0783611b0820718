/*
 * Builds an attachment from a file on disk by reading it in one go and deriving the other fields
 * from its path and bytes. The MIME type comes from the extension alone, through a binary search
 * in a sorted table, while the bytes alone decide whether the file also counts as text.
 */
#include "ProviderMessage/UserFileAttachmentLoader.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::provider_message {

namespace {

constexpr std::string_view kUnknownType = "application/octet-stream";

// Preferred MIME types of common data file extensions, sorted by extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> kMimeTypes = {{
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"avi", "video/avi"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cpp", "text/x-c++"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/x-gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"ics", "text/calendar"},
    {"java", "text/x-java-source"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"key", "application/x-iwork-keynote-sffkey"},
    {"m4a", "audio/mp4"},
    {"md", "text/markdown"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"numbers", "application/x-iwork-numbers-sffnumbers"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"pages", "application/x-iwork-pages-sffpages"},
    {"pdf", "application/pdf"},
    {"php", "text/php"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"py", "text/x-python-script"},
    {"rar", "application/x-rar"},
    {"rb", "text/x-ruby-script"},
    {"rtf", "text/rtf"},
    {"sh", "application/x-sh"},
    {"sql", "application/sql"},
    {"svg", "image/svg+xml"},
    {"swift", "text/x-swift"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"txt", "text/plain"},
    {"wav", "audio/vnd.wave"},
    {"webp", "image/webp"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"zip", "application/zip"},
}};
// The lookup is a binary search, so an entry put in the wrong place must stop the build rather
// than be missed at run time. Equal neighbours would pass this check, and the lookup would then
// find the first of them.
static_assert(std::is_sorted(kMimeTypes.begin(), kMimeTypes.end(),
                             [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; }));

}  // namespace

std::string UserFileAttachmentLoader::mimeType(std::string_view fileExtension) {
  // The table's keys are lower case, so "PDF" has to become "pdf" before the search.
  const std::string extension = platform::unicode::lowercased(fileExtension);
  const auto found = std::lower_bound(kMimeTypes.begin(), kMimeTypes.end(), std::string_view(extension),
                                      [](const auto& entry, std::string_view key) { return entry.first < key; });
  // lower_bound gives the first key that is not smaller, which need not be a match: "jpe" lands on
  // "jpeg" and must be rejected. The end test comes first because "zzz" lies behind the last
  // entry, which leaves nothing to dereference.
  if (found == kMimeTypes.end() || found->first != extension) return std::string(kUnknownType);
  return std::string(found->second);
}

UserFileAttachment UserFileAttachmentLoader::load(const std::filesystem::path& file) {
  const std::string bytes = platform::paths::readFile(file);
  std::string extension = file.extension().string();
  // The path's extension includes its dot, the table's keys do not. "archive.tar.gz" gives "gz"; a
  // name like ".profile" has no extension and ends up as the unknown type.
  if (!extension.empty()) extension.erase(0, 1);
  UserFileAttachment attachment;
  attachment.id = platform::foundation::UUID::random();
  attachment.fileName = file.filename().string();
  attachment.mimeType = mimeType(extension);
  // Base64 takes four characters for three bytes, so a file of 3,000,000 bytes adds 4,000,000
  // characters, and a text file is held a second time as plain text below.
  attachment.base64Data = platform::foundation::base64Encode(platform::foundation::asBytes(bytes));
  // Independent of the MIME type: a ".txt" file in UTF-16 with a byte order mark is not valid
  // UTF-8 and stays binary, while source code with an unknown extension still becomes text.
  if (platform::unicode::isValidUTF8(bytes)) attachment.textContent = bytes;
  attachment.localPath = file.string();
  return attachment;
}

}  // namespace kivo::provider_message
