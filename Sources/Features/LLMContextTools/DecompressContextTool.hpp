#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "LLMContextTools/ContextTool.hpp"

namespace kivo::llm_context_tools {

// "decompress_context": restores the original messages behind one compression block of the calling
// conversation to "<directory>/<conversation id>/<block id>.md" (a private file, mode 0600, in a
// directory of mode 0700, replaced atomically on a later restore) and answers with its path and a
// preview of at most 1200 characters. The messages are not put back into the conversation. A block
// without lineage (moved over from the earlier rolling summary) is answered with its summary, and
// nothing is written. Failures, in the order they are checked, are
// ToolExecutionError::executionFailed with "Missing or invalid 'blockID' argument", "Decompression
// storage is unavailable", "Block <id> was not found in this conversation" and "Could not write
// decompressed file: <system error>".
class DecompressContextTool final : public ContextTool, public logging_kit::SuperLog<DecompressContextTool> {
 public:
  static constexpr const char* defaultName = "decompress_context";
  // Characters of the file text the result shows.
  static constexpr std::size_t previewLength = 1200;

  // `directory` is the folder restored blocks go under; none when there is no storage.
  DecompressContextTool(std::string name, ContextToolsSourcePtr source, std::optional<std::filesystem::path> directory);

  const std::optional<std::filesystem::path>& directory() const noexcept { return directory_; }

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The Markdown text of a restored block: a header with the block's id, tier and watermark, its
  // summary, then each message with its role, id, content, reasoning and tool calls with results.
  static std::string fileText(const llm_context_stores::CompressionBlock& block,
                              const std::vector<provider_message::Message>& messages);

 private:
  std::optional<std::filesystem::path> directory_;
};

// Removes the restored blocks of one conversation: "<directory>/<conversation id>/" and everything
// in it. Nothing to remove is no error. Symbolic links are removed, never followed, so nothing
// outside that folder is touched. Blocking (file-system calls); `error` is cleared on success.
void removeDecompressedFiles(const std::filesystem::path& directory, platform::foundation::UUID conversationID,
                             std::error_code& error);

}  // namespace kivo::llm_context_tools
