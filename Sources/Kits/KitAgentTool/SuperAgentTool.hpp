#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "KitAgentTool/CommandRiskLevel.hpp"
#include "KitAgentTool/LanguagePreference.hpp"
#include "KitAgentTool/ToolArgument.hpp"
#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "KitAgentTool/ToolExecutionContext.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// The interface every agent tool implements. The agent loop reads name, description and schema to
// describe the tool to the model; the tool manager finds the tool by name, asks it for a call's risk,
// approval flag and summary, and after the user answered a held call, what to do with the answer;
// the tool runtime schedules calls by the capability and runs them through executeWithContext.
//
// A tool provides name, description, inputSchema, riskLevel, requiresApproval, executionCapability,
// displaySummary and at least one of the three execution members; the others have defaults. Tools
// are held as std::shared_ptr<const SuperAgentTool>, shared between the registry, the runtime and
// the settings pages, and used from several tasks at once (several calls of a parallelReadOnly tool
// may run together), so a tool keeps no per-call state. The synchronous members are called on the
// main actor, must be cheap and cannot fail. The execution members are lazy tasks: the tool must
// outlive the awaiting of the task it returns.
//
// The two execute operations of the interface are `execute` (arguments only, text result) and
// `executeWithContext` (the runtime's entry point): distinct names, so that overriding one never
// hides the other.
class SuperAgentTool {
 public:
  virtual ~SuperAgentTool() = default;

  // The name the model uses in its calls and the key of the tool in the registry (unique).
  virtual std::string name() const = 0;
  // The tool's description for the model, in the given language (a tool may ignore the language).
  virtual std::string description(LanguagePreference language) const = 0;
  // The JSON-schema object of the tool's arguments (the function's "parameters").
  virtual platform::json::Json inputSchema(LanguagePreference language) const = 0;
  // The risk of this particular call.
  virtual CommandRiskLevel riskLevel(const ToolArgumentDictionary& arguments) const = 0;
  // The risk of the call in a conversation whose project folder is `projectPath` (none when it has
  // none), for tools whose risk depends on where a call reaches. Default: riskLevel(arguments).
  virtual CommandRiskLevel riskLevelInProject(const ToolArgumentDictionary& arguments,
                                              const std::optional<std::string>& projectPath) const;
  // True for a tool whose riskLevelInProject depends on the project folder: while a conversation's
  // folder is not known its calls are asked for. Default: false.
  virtual bool riskDependsOnProject() const;
  // Why the call in a conversation whose project folder is `projectPath` is asked for, in a few
  // words a question's title can carry (a link and where it leads, a path outside the project, a sensitive file);
  // none when the tool gives no reason of its own. Main actor. Default: none.
  virtual std::optional<std::string> approvalReason(const ToolArgumentDictionary& arguments,
                                                    const std::optional<std::string>& projectPath) const;
  // True when this call must be approved by the user whatever its risk.
  virtual bool requiresApproval(const ToolArgumentDictionary& arguments) const = 0;
  virtual ToolExecutionCapability executionCapability() const = 0;
  // Arguments whose values are not repeated to the model when earlier calls are sent again.
  // Default: none.
  virtual std::set<std::string> modelContextOmittedArgumentKeys() const;
  // A short human-readable summary of the call.
  virtual std::string displaySummary(const ToolArgumentDictionary& arguments) const = 0;

  // Runs the call, giving its result as text. Default: fails with ToolExecutionError::executionFailed
  // (tool name, "<name> does not implement execute(arguments:)").
  virtual platform::async::Task<std::string> execute(ToolArgumentDictionary arguments) const;
  // Runs the call, giving a full result. Default: the text of execute() in a plain successful result
  // stamped with the current time; a failure passes through unchanged.
  virtual platform::async::Task<ToolCallResult> executeResult(ToolArgumentDictionary arguments) const;
  // The runtime's entry point. Default: ignores the context and gives executeResult().
  virtual platform::async::Task<ToolCallResult> executeWithContext(ToolExecutionContext context,
                                                                   ToolArgumentDictionary arguments) const;

  // Asked after the user answered a held call (an approval or a question), with the answer exactly as
  // received. Default: returnAnswer (the tool manager's standard handling).
  virtual ToolUserResponseAction approvalOverride(const std::string& answer,
                                                  const ToolArgumentDictionary& arguments) const;

  // description() and inputSchema() in English. A tool's own overrides of the language forms hide
  // these in the tool's class; call them through SuperAgentTool.
  std::string description() const { return description(LanguagePreference::english); }
  platform::json::Json inputSchema() const;
};

using SuperAgentToolPtr = std::shared_ptr<const SuperAgentTool>;

}  // namespace kivo::kit_agent_tool
