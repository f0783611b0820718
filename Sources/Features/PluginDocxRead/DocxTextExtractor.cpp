/*
 * Checks that a file is a ZIP archive with the needed parts, and turns its main document part into
 * plain text. Validation maps the file and reads the central directory by hand, without the zip
 * library; extraction opens the file anew through that library, unpacks one part under a limit,
 * parses it and walks the tree. The two share no state, so extraction does its own checks for a
 * missing part or a broken archive. A cancellation flag is polled while unpacking and while
 * walking.
 */
#include "PluginDocxRead/DocxTextExtractor.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Foundation/ZipLibrary.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "PluginDocxRead/DocxReadErrors.hpp"

namespace kivo::plugin_docx_read {
namespace {

// The whole file, mapped read-only (or nothing when it cannot be opened as a regular file).
class MappedFile {
 public:
  // Failure is not thrown but shows as readable() being false. An empty file is readable with no
  // bytes; it takes a branch of its own because mmap refuses a length of zero.
  explicit MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    // Folders, pipes and devices are turned away here, as their st_size is no usable mapping
    // length.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<std::size_t>(info.st_size);
      if (size_ == 0) {
        readable_ = true;
      } else {
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
          data_ = static_cast<const char*>(data);
          readable_ = true;
        }
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  // A copy would unmap the same range a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool readable() const { return readable_; }
  std::string_view bytes() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool readable_ = false;
};

// Reads `width` bytes, at most 4, with the lowest byte first: 50 4B 03 04 gives 0x04034b50.
// Offsets come from the file's own fields, so one out of range yields nothing instead of a read
// past the end.
std::optional<std::uint32_t> readLE(std::string_view bytes, std::int64_t offset, int width) {
  // Signed arithmetic matters here: with 2 bytes and a width of 4 the bound is -2, which refuses
  // any offset, where an unsigned difference would wrap to a huge number.
  if (offset < 0 || offset > static_cast<std::int64_t>(bytes.size()) - width) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(offset) + i]);
  }
  return value;
}

bool signatureAt(std::string_view bytes, std::int64_t offset, std::uint32_t signature) {
  auto value = readLE(bytes, offset, 4);
  return value && *value == signature;
}

void throwIfCancelled(const std::atomic<bool>& cancelled) {
  if (cancelled.load()) throw platform::async::CancellationError();
}

using platform::foundation::ZipLibrary;

// unique_ptr calls this just for a non-null archive, which exists only once the library has
// loaded. Discarding drops the handle without writing anything, which suits an archive opened for
// reading.
struct ZipCloser {
  void operator()(zip_t* archive) const { ZipLibrary::shared().discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { ZipLibrary::shared().fclose(file); }
};

// Turns a failure to load the library into the converter's own error, so that callers meet one
// error type for an archive that cannot be opened.
const ZipLibrary& zipLibrary() {
  try {
    return ZipLibrary::shared();
  } catch (const platform::foundation::SharedLibraryError& error) {
    throw DocxReadError::conversionFailed(1, std::string("cannot open the archive: ") + error.what() + "\n");
  }
}

// The part's bytes, never more than `limit` of them.
std::string readDocumentPart(const std::filesystem::path& document, const std::atomic<bool>& cancelled,
                             std::size_t limit) {
  const ZipLibrary& zip = zipLibrary();
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip.open(document.c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    zip_error_t zipError;
    zip.errorInitWithCode(&zipError, error);
    // The text is copied before errorFini, which may free the storage it points to.
    const std::string message = zip.errorStrerror(&zipError);
    zip.errorFini(&zipError);
    throw DocxReadError::conversionFailed(1, "cannot open the archive: " + message + "\n");
  }
  const zip_int64_t entries = zip.getNumEntries(archive.get(), 0);
  // The negative case is tested first, as the cast would turn -1 into a huge count.
  if (entries < 0 || static_cast<std::size_t>(entries) > DocxTextExtractor::maxEntries) {
    throw DocxReadError::conversionFailed(
        1, "the archive holds more than " + std::to_string(DocxTextExtractor::maxEntries) + " entries\n");
  }
  const zip_int64_t index = zip.nameLocate(archive.get(), "word/document.xml", 0);
  if (index < 0) throw DocxReadError::conversionFailed(1, "the archive has no word/document.xml\n");
  // Declared after `archive`, so it is destroyed first: the entry is closed before the archive it
  // belongs to.
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip.fopenIndex(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) {
    throw DocxReadError::conversionFailed(
        1, std::string("cannot read word/document.xml: ") + zip.strerror(archive.get()) + "\n");
  }
  // The sizes the archive declares are not trusted: reading stops one byte past the limit.
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    // Asked before each chunk of up to 64 KiB, so a cancelled call stops without unpacking the
    // rest.
    throwIfCancelled(cancelled);
    const zip_int64_t n = zip.fread(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      throw DocxReadError::conversionFailed(
          1, std::string("cannot read word/document.xml: ") + zip.fileStrerror(file.get()) + "\n");
    }
    if (n == 0) break;
    // Tested before appending, so `bytes` never grows past the limit. With a limit of 100 and 90
    // bytes held, a chunk of 10 is taken and a chunk of 11 is refused.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      throw DocxReadError::conversionFailed(1, "word/document.xml unpacks to more than " + std::to_string(limit) +
                                                   " bytes; the archive is refused as a possible zip bomb\n");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Compares the literal prefix without resolving namespaces: "w:t" matches "t", while "a:t" from a
// drawing does not. The checks stop at the terminating zero, so an empty name is fine.
bool isWordElement(const pugi::xml_node& node, const char* localName) {
  const char* name = node.name();
  return name[0] == 'w' && name[1] == ':' && std::strcmp(name + 2, localName) == 0;
}

// Walks the tree in document order without recursing, so that however deep the elements nest the
// walk needs no more stack than for a flat document.
void appendText(const pugi::xml_node& root, std::string& out, const std::atomic<bool>& cancelled) {
  std::size_t seen = 0;
  pugi::xml_node node = root.first_child();
  while (node) {
    // The flag is looked at once in 4096 nodes, when the low 12 bits of the count are zero.
    if ((++seen & 0xFFF) == 0) throwIfCancelled(cancelled);
    bool descend = false;
    if (node.type() == pugi::node_element) {
      if (isWordElement(node, "t")) {
        out += node.text().get();
      } else if (isWordElement(node, "tab")) {
        out += '\t';
      } else if (isWordElement(node, "br") || isWordElement(node, "cr")) {
        out += '\n';
      } else {
        // Other elements add nothing themselves but are entered, so runs inside tables or links
        // are found too. Text nodes outside a "w:t" are not elements and are passed over.
        descend = true;
      }
    }
    if (descend && node.first_child()) {
      node = node.first_child();
      continue;
    }
    // The node is done: a paragraph ends its line; then on to the next sibling, or up to the first
    // ancestor that has one, each ancestor passed being done as well.
    for (;;) {
      // Reached on leaving a node, after its children: a paragraph with the text "A" followed by a
      // break gives "A\n\n", and an empty paragraph, having no child to enter, comes straight here
      // and gives "\n".
      if (node.type() == pugi::node_element && isWordElement(node, "p")) out += '\n';
      if (pugi::xml_node next = node.next_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      // Coming back to the root ends the walk; without this test it could go on into siblings of
      // the root. The empty node stops the outer loop.
      if (!node || node == root) {
        node = pugi::xml_node();
        break;
      }
    }
  }
}

}  // namespace

std::optional<std::vector<std::string>> DocxTextExtractor::zipEntryNames(std::string_view bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  // 22 bytes is the size of the end record without a comment, and so of the smallest possible
  // archive.
  if (size < 22) return std::nullopt;
  std::optional<std::int64_t> end;
  // The end record sits at the end of the file, before a comment of at most 65535 bytes, so the
  // search runs backwards over at most 22 + 65535 = 65557 bytes. The last signature found in the
  // file wins.
  for (std::int64_t offset = size - 22; offset >= std::max<std::int64_t>(0, size - 65557); --offset) {
    if (signatureAt(bytes, offset, 0x06054b50)) {
      end = offset;
      break;
    }
  }
  if (!end) return std::nullopt;
  const auto total = readLE(bytes, *end + 10, 2);
  const auto directory = readLE(bytes, *end + 16, 4);
  if (!total || !directory) return std::nullopt;
  std::vector<std::string> names;
  std::int64_t position = *directory;
  for (std::uint32_t i = 0; i < *total; ++i) {
    // Each header must start exactly where the previous one ended, so a wrong directory offset or
    // length makes the whole list fail rather than return a part of it.
    if (!signatureAt(bytes, position, 0x02014b50)) return std::nullopt;
    const auto nameLength = readLE(bytes, position + 28, 2);
    const auto extraLength = readLE(bytes, position + 30, 2);
    const auto commentLength = readLE(bytes, position + 32, 2);
    if (!nameLength || !extraLength || !commentLength) return std::nullopt;
    // The name must lie within the bytes, or substr would cut it short or throw.
    if (position + 46 + *nameLength > size) return std::nullopt;
    names.push_back(platform::unicode::repairUTF8(
        bytes.substr(static_cast<std::size_t>(position + 46), static_cast<std::size_t>(*nameLength))));
    // A header is 46 fixed bytes plus three variable fields: for "word/document.xml", 17 bytes
    // long, with no extra field or comment, the next one starts 63 bytes on.
    position += 46 + *nameLength + *extraLength + *commentLength;
  }
  return names;
}

void DocxTextExtractor::validateDocxArchive(const std::filesystem::path& document) {
  const MappedFile file(document);
  const std::string_view bytes = file.bytes();
  // A local file header must open the file, so an archive with data placed before it is refused,
  // and so is an empty one, which begins with its end record.
  if (!file.readable() || bytes.size() < 22 || !signatureAt(bytes, 0, 0x04034b50)) {
    throw DocxReadToolError(document.string());
  }
  const auto names = zipEntryNames(bytes);
  if (!names || std::find(names->begin(), names->end(), "[Content_Types].xml") == names->end() ||
      std::find(names->begin(), names->end(), "word/document.xml") == names->end()) {
    throw DocxReadToolError(document.string());
  }
}

std::string DocxTextExtractor::extractText(const std::filesystem::path& document, const std::atomic<bool>& cancelled,
                                           std::size_t maxDocumentBytes) {
  throwIfCancelled(cancelled);
  const std::string xml = readDocumentPart(document, cancelled, maxDocumentBytes);
  pugi::xml_document parsed;
  // pugixml expands no DTD and no entity beyond the five predefined ones.
  const auto result = parsed.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    throw DocxReadError::conversionFailed(
        1, std::string("word/document.xml is not well-formed XML: ") + result.description() + "\n");
  }
  std::string text;
  // The walk starts at the document node, so the XML's root element is visited as its first child.
  appendText(parsed, text, cancelled);
  throwIfCancelled(cancelled);
  return text;
}

}  // namespace kivo::plugin_docx_read
