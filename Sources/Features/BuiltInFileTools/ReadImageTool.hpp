#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuiltInFileTools/WorkspaceTool.hpp"

namespace kivo::built_in_file_tools {

// "read_image": reads a local PNG, JPEG, GIF, WebP, BMP, HEIC or TIFF file of at most 10 MiB and
// answers its bytes, unchanged, as an image attachment with a short note of its pixel size. The
// extension decides the MIME type (and is checked before the file is touched); the bytes must be
// a readable image (ImageProbe). A relative path is taken from the workspace root as read_file
// takes it. Failures are answered as error results, never thrown.
class ReadImageTool final : public WorkspaceTool {
 public:
  explicit ReadImageTool(WorkspaceRootProvider workspaceRootProvider = {});

  static constexpr std::int64_t maxImageBytes = 10485760;

  // The MIME type of a supported extension, compared without regard to case; none otherwise.
  static std::optional<std::string> mimeType(const std::string& extension);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;

  // The full result, with the provider's root (execute() answers its text only).
  platform::async::Task<kit_agent_tool::ToolCallResult> executeResult(
      kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The whole call for a resolved file path, blocking.
  static kit_agent_tool::ToolCallResult readImage(const std::string& file);

 protected:
  std::optional<std::string> targetPath(const kit_agent_tool::ToolArgumentDictionary& arguments,
                                        const std::optional<std::string>& root) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> perform(kit_agent_tool::ToolArgumentDictionary arguments,
                                                                WorkspaceCall call) const override;
};

}  // namespace kivo::built_in_file_tools
