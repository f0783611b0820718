#pragma once
// `read_docx`: the plain text of a word-processing document (Office Open XML). The path is expanded
// (tilde, then the server's working directory), checked to be a ZIP archive with the format's two
// parts and converted in process; a blank text reads "(empty DOCX)".
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"

namespace kivo::plugin_docx_read {

class DocxReadTool final : public kit_agent_tool::DefinedAgentTool {
 public:
  static constexpr const char* defaultName = "read_docx";

  // Both run on a worker thread; the flag is set when the calling task is cancelled.
  using ExtractText = std::function<std::string(const std::filesystem::path&, const std::atomic<bool>& cancelled)>;
  using ValidateDocument = std::function<void(const std::filesystem::path&)>;

  explicit DocxReadTool(std::string name = defaultName, ExtractText extractText = {},
                        ValidateDocument validateDocument = {});

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;

 private:
  ExtractText extractText_;
  ValidateDocument validateDocument_;
};

}  // namespace kivo::plugin_docx_read
