#pragma once
// The document-to-text converter, in process: the text of "word/document.xml" of the archive (runs
// of text, tabs as "\t", breaks as "\n", one "\n" after each paragraph). The archive is read with
// caps, so that a small file cannot make it unpack without end: at most `maxEntries` entries and
// `maxDocumentBytes` of the text part once unpacked. Failures are DocxReadError of the converter's
// domain ("textutil conversion failed: ..."); a set cancellation flag ends the work with
// CancellationError.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::plugin_docx_read {

struct DocxTextExtractor {
  static constexpr std::size_t maxEntries = 10000;
  static constexpr std::size_t maxDocumentBytes = 64 * 1024 * 1024;

  static std::string extractText(const std::filesystem::path& document, const std::atomic<bool>& cancelled,
                                 std::size_t maxDocumentBytes = DocxTextExtractor::maxDocumentBytes);

  // The entry names of a ZIP archive's central directory in order, an empty list for an empty
  // archive, or nothing when the bytes are not a readable archive.
  static std::optional<std::vector<std::string>> zipEntryNames(std::string_view bytes);
  // Throws DocxReadToolError unless the file is a ZIP archive holding "[Content_Types].xml" and
  // "word/document.xml".
  static void validateDocxArchive(const std::filesystem::path& document);
};

}  // namespace kivo::plugin_docx_read
