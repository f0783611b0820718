#pragma once
// list_temp_files, read_temp_file and write_temp_file: the model's access to the temp storage.
// All three are low risk, need no approval and run one at a time. They use the shared storage and
// settings store unless given others.
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"
#include "KitAgentTool/ToolDomainError.hpp"

namespace kivo::plugin_agent_temp_storage {

class TempFileStorageService;
class AgentTempStoragePluginLocalStore;

// What a tool works on; empty fields mean the shared instances.
struct TempFileToolStorage {
  TempFileStorageService* service = nullptr;
  const AgentTempStoragePluginLocalStore* settings = nullptr;

  TempFileStorageService& resolvedService() const;
  const AgentTempStoragePluginLocalStore& resolvedSettings() const;
};

// A tool's own failure: an error domain (the tool's type name), code 400 and the message.
using TempFileToolError = kit_agent_tool::ToolDomainError;

class ListTempFilesTool final : public kit_agent_tool::DefinedAgentTool {
 public:
  explicit ListTempFilesTool(TempFileToolStorage storage = {});
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;

 private:
  TempFileToolStorage storage_;
};

class ReadTempFileTool final : public kit_agent_tool::DefinedAgentTool {
 public:
  explicit ReadTempFileTool(TempFileToolStorage storage = {});
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;

 private:
  TempFileToolStorage storage_;
};

class WriteTempFileTool final : public kit_agent_tool::DefinedAgentTool {
 public:
  explicit WriteTempFileTool(TempFileToolStorage storage = {});
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;

 private:
  TempFileToolStorage storage_;
};

}  // namespace kivo::plugin_agent_temp_storage
