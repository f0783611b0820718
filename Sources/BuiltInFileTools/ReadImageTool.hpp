#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuiltInFileTools/BuiltInTool.hpp"

namespace kivo::built_in_file_tools {

// "read_image": reads a local PNG, JPEG, GIF, WebP, BMP, HEIC or TIFF file of at most 10 MiB and
// answers its bytes, unchanged, as an image attachment with a short note of its pixel size. The
// extension decides the MIME type (and is checked before the file is touched); the bytes must be
// a readable image (ImageProbe). A relative path is taken from the current directory, never from
// a workspace root. Failures are answered as error results, never thrown.
class ReadImageTool final : public BuiltInTool {
 public:
  ReadImageTool();

  static constexpr std::int64_t maxImageBytes = 10485760;

  // The MIME type of a supported extension, compared without regard to case; none otherwise.
  static std::optional<std::string> mimeType(const std::string& extension);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

  // The result's text only (the attachment is left out).
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeResult(
      kit_agent_tool::ToolArgumentDictionary arguments) const override;
  // The same as executeResult: the context is not used.
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The whole call, blocking.
  static kit_agent_tool::ToolCallResult readImage(const kit_agent_tool::ToolArgumentDictionary& arguments);
};

}  // namespace kivo::built_in_file_tools
