/*
 * Turns tools offered by MCP servers into agent tools, and rates how risky each one is.
 * MCPPermissionPolicy derives a risk level from an override, a fixed table of Xcode tool names,
 * the server's own hints, or words in the tool name. MCPToolAdapter holds one tool descriptor with
 * its server session; it answers questions about risk and scheduling from that stored data without
 * contacting the server. The three execute variants all go through call, which converts the
 * arguments to JSON, awaits the session, and turns the reply into a ToolCallResult or an
 * exception.
 */
#include "PluginMCP/MCPToolAdapter.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_mcp {

namespace async = platform::async;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionCapability;
using kit_agent_tool::ToolExecutionError;

// Entries must be lower case, because keywordRiskLevel lowercases the tool name before searching
// it for them. The list is a function-local static, built once on first use, so the returned
// reference stays valid between calls.
const std::vector<std::string_view>& MCPPermissionPolicy::highRiskKeywords() {
  static const std::vector<std::string_view> keywords = {
      "delete", "remove", "unlink", "wipe",    "truncate", "mv",      "move",  "rename",   "destroy", "drop",
      "format", "purge",  "build",  "install", "execute",  "snippet", "shell", "terminal", "publish", "deploy",
      "push",   "submit", "stop",   "kill",    "reboot",   "restart", "write", "update",   "patch",   "save"};
  return keywords;
}

// Consulted only after the high-risk list has found nothing, so a name holding words from both
// lists, such as "create_or_update", is rated high through "update".
const std::vector<std::string_view>& MCPPermissionPolicy::mediumRiskKeywords() {
  static const std::vector<std::string_view> keywords = {"create", "add",    "insert", "append", "edit",
                                                         "modify", "put",    "set",    "send",   "post",
                                                         "start",  "launch", "invoke", "upload"};
  return keywords;
}

// The last list tried: a word here counts only when the name holds no high or medium word.
// "get_settings" is therefore medium, because "set" is found before "get" is looked for.
const std::vector<std::string_view>& MCPPermissionPolicy::safeKeywords() {
  static const std::vector<std::string_view> keywords = {
      "read",    "get",     "list",     "search", "find", "lookup",  "query",       "fetch",    "status", "peek",
      "observe", "preview", "snapshot", "show",   "open", "inspect", "describe",    "info",     "log",    "history",
      "diff",    "stat",    "ls",       "cat",    "grep", "glob",    "listwindows", "navigator"};
  return keywords;
}

// Fixed levels for known Xcode tools, looked up by exact, case-sensitive name. A name that is
// absent is not an error: riskLevel and executionCapability then go on to the server's hints.
const std::map<std::string, CommandRiskLevel>& MCPPermissionPolicy::xcodeToolRiskLevels() {
  static const std::map<std::string, CommandRiskLevel> table = [] {
    // emplace keeps the first entry for a key, so a name listed under two levels would keep the
    // one inserted earlier. Since the groups run from safe to high, a tool must be removed from
    // its old group when its level is raised.
    std::map<std::string, CommandRiskLevel> made;
    for (const char* name : {"XcodeRead",
                             "XcodeGrep",
                             "XcodeGlob",
                             "XcodeLS",
                             "XcodeRefreshCodeIssuesInFile",
                             "XcodeListWorkspaces",
                             "XcodeListSchemes",
                             "XcodeListTargets",
                             "XcodeListTemplates",
                             "XcodeListTestPlans",
                             "XcodeListRunDestinations",
                             "GetBuildLog",
                             "GetConsoleOutput",
                             "GetTestList",
                             "GetFileCompilerFlags",
                             "GetTargetBuildSettings",
                             "GetCrashIssueLogs",
                             "GetTopCrashIssues",
                             "GetFieldPerformanceIssueLogs",
                             "GetTopFieldPerformanceIssues",
                             "DocumentationSearch",
                             "StringCatalogRead",
                             "StringCatalogContext",
                             "LocalizationPlanner"}) {
      made.emplace(name, CommandRiskLevel::safe);
    }
    made.emplace("RenderPreview", CommandRiskLevel::low);
    for (const char* name : {"XcodeMakeDir", "XcodeCloseWorkspace", "XcodeSwitchScheme", "XcodeSwitchRunDestination",
                             "XcodeSwitchTestPlan", "XcodeOpenWorkspace"}) {
      made.emplace(name, CommandRiskLevel::medium);
    }
    for (const char* name : {"XcodeWrite",
                             "XcodeUpdate",
                             "XcodeRM",
                             "XcodeMV",
                             "XcodeNewProject",
                             "XcodeNewTarget",
                             "AddEntitlement",
                             "AddInfoPlist",
                             "StringCatalogEdit",
                             "UpdateFileCompilerFlags",
                             "UpdateTargetBuildSetting",
                             "BuildProject",
                             "RunProject",
                             "StopProject",
                             "RunAllTests",
                             "RunSomeTests",
                             "RunCodeSnippet",
                             "InvokeDebuggerCommand",
                             "DeviceInteractionStartSession",
                             "DeviceInteractionStartWorkspaceSession",
                             "DeviceInteractionEndSession",
                             "DeviceInteractionInstallAndRun",
                             "DeviceInteractionSynthesize"}) {
      made.emplace(name, CommandRiskLevel::high);
    }
    return made;
  }();
  return table;
}

// Recognises the bridge either run directly or started through xcrun. Only the file name of the
// command counts, in any case: "/usr/bin/xcrun" with an argument "mcpbridge" matches, while xcrun
// without that argument does not. An argument must equal the word as a whole; containing it is not
// enough.
bool MCPPermissionPolicy::isXcodeNativeServer(const std::string& command, const std::vector<std::string>& arguments) {
  const std::string last = platform::unicode::lowercased(std::filesystem::path(command).filename().string());
  if (last == "mcpbridge") return true;
  if (last != "xcrun") return false;
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const auto& argument) { return platform::unicode::lowercased(argument) == "mcpbridge"; });
}

// Matches keywords anywhere inside the name, not just at word boundaries, so "listItems" hits
// "list" and "reinstall" hits "install". Returns nullopt when no list matches, leaving the default
// to the caller.
std::optional<CommandRiskLevel> MCPPermissionPolicy::keywordRiskLevel(const std::string& toolName) {
  const std::string lowered = platform::unicode::lowercased(toolName);
  const auto hit = [&](const std::vector<std::string_view>& keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
  };
  // Checked from highest to lowest, so a mixed name takes its most severe level: "read_and_delete"
  // is high although "read" is a safe word.
  if (hit(highRiskKeywords())) return CommandRiskLevel::high;
  if (hit(mediumRiskKeywords())) return CommandRiskLevel::medium;
  if (hit(safeKeywords())) return CommandRiskLevel::safe;
  return std::nullopt;
}

// The first source that has an answer decides. An Xcode table entry outranks the server's hints,
// so BuildProject on a native server stays high even if it is marked read-only, and only an
// override can change that.
CommandRiskLevel MCPPermissionPolicy::riskLevel(const kit_mcp::MCPToolDescriptor& descriptor,
                                                std::optional<CommandRiskLevel> riskOverride,
                                                bool isXcodeNativeServer) const {
  if (riskOverride) return *riskOverride;
  if (isXcodeNativeServer) {
    const auto& table = xcodeToolRiskLevels();
    if (const auto found = table.find(descriptor.name()); found != table.end()) return found->second;
  }
  // Destructive is tested before read-only, so a tool claiming both is high. Comparing with true
  // makes an absent hint and an explicit false behave alike: both fall through to the next source.
  if (descriptor.destructiveHint() == true) return CommandRiskLevel::high;
  if (descriptor.readOnlyHint() == true) return CommandRiskLevel::safe;
  if (const auto level = keywordRiskLevel(descriptor.name())) return *level;
  return unknownDefault;
}

// The public name joins server and tool, for example "files" and "read" give "files.read", which
// keeps equal tool names on different servers apart. Members are initialised in declaration order,
// so name_ must stay declared before serverID_ and descriptor_, whose initialisers move from the
// same parameters.
MCPToolAdapter::MCPToolAdapter(std::string serverID, std::string serverName, kit_mcp::MCPToolDescriptor descriptor,
                               std::shared_ptr<kit_mcp::MCPServerServing> session, MCPPermissionPolicy policy,
                               std::optional<CommandRiskLevel> riskOverride, bool isXcodeNativeServer)
    : name_(serverID + "." + descriptor.name()),
      serverID_(std::move(serverID)),
      descriptor_(std::move(descriptor)),
      serverName_(std::move(serverName)),
      session_(std::move(session)),
      policy_(policy),
      riskOverride_(riskOverride),
      isXcodeNativeServer_(isXcodeNativeServer) {}

// A missing or whitespace-only description gets a generic sentence, so the text is never blank.
// The language preference has no effect, as the server's text is passed on untranslated.
std::string MCPToolAdapter::description(kit_agent_tool::LanguagePreference) const {
  const std::string text = platform::unicode::trimWhitespaceAndNewlines(descriptor_.description().value_or(""));
  if (!text.empty()) return "[" + serverName_ + "] " + text;
  return "[" + serverName_ + "] MCP tool from server " + serverName_;
}

nlohmann::json MCPToolAdapter::inputSchema(kit_agent_tool::LanguagePreference) const {
  return descriptor_.schema().resolvedParameters();
}

// The arguments are ignored: a tool has the same level for every call.
CommandRiskLevel MCPToolAdapter::riskLevel(const kit_agent_tool::ToolArgumentDictionary&) const {
  return policy_.riskLevel(descriptor_, riskOverride_, isXcodeNativeServer_);
}

bool MCPToolAdapter::requiresApproval(const kit_agent_tool::ToolArgumentDictionary&) const { return false; }

// Decides whether calls may run in parallel, following the same precedence as riskLevel but
// without the keyword step, so a harmless-sounding name alone never allows parallel runs.
ToolExecutionCapability MCPToolAdapter::executionCapability() const {
  const bool readOnly = descriptor_.readOnlyHint() == true;
  // Parallel running needs both the read-only hint and a level of safe or low. XcodeGrep is safe
  // in the table, yet stays serial if its server does not send the hint; an override of medium
  // makes even a hinted tool serial.
  const auto readsOnlyAt = [&](CommandRiskLevel level) {
    return readOnly && (level == CommandRiskLevel::safe || level == CommandRiskLevel::low)
               ? ToolExecutionCapability::parallelReadOnly
               : ToolExecutionCapability::serialSideEffect;
  };
  if (riskOverride_) return readsOnlyAt(*riskOverride_);
  if (isXcodeNativeServer_) {
    const auto& table = MCPPermissionPolicy::xcodeToolRiskLevels();
    if (const auto found = table.find(descriptor_.name()); found != table.end()) return readsOnlyAt(found->second);
  }
  if (descriptor_.destructiveHint() == true) return ToolExecutionCapability::serialSideEffect;
  return readOnly ? ToolExecutionCapability::parallelReadOnly : ToolExecutionCapability::serialSideEffect;
}

// Shows argument names but not their values. Sorting before the cut makes the choice independent
// of the dictionary's order: keys d, b, a, c give "a, b, c".
std::string MCPToolAdapter::displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : arguments) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  if (keys.size() > 3) keys.resize(3);
  std::string summary = "调用 MCP 工具 " + descriptor_.name() + "（" + serverName_;
  if (!keys.empty()) {
    summary += "，参数 ";
    for (std::size_t index = 0; index < keys.size(); ++index) summary += (index ? ", " : "") + keys[index];
  }
  return summary + "）";
}

// Keeps only the text. Images and the isError flag are dropped, so an error reported by the server
// comes back here as ordinary text, whereas a failed call still throws.
async::Task<std::string> MCPToolAdapter::execute(kit_agent_tool::ToolArgumentDictionary arguments) const {
  ToolCallResult result = co_await call(std::move(arguments));
  co_return result.content;
}

async::Task<ToolCallResult> MCPToolAdapter::executeResult(kit_agent_tool::ToolArgumentDictionary arguments) const {
  ToolCallResult result = co_await call(std::move(arguments));
  co_return result;
}

async::Task<ToolCallResult> MCPToolAdapter::executeWithContext(kit_agent_tool::ToolExecutionContext,
                                                               kit_agent_tool::ToolArgumentDictionary arguments) const {
  ToolCallResult result = co_await call(std::move(arguments));
  co_return result;
}

// Two kinds of failure leave here differently. A call that could not be completed throws, while an
// error the server itself reports returns normally with isError set.
async::Task<ToolCallResult> MCPToolAdapter::call(kit_agent_tool::ToolArgumentDictionary arguments) const {
  // Starts as an empty object rather than null, so a call without arguments still sends {}.
  nlohmann::json dynamic = nlohmann::json::object();
  for (const auto& [key, argument] : arguments) dynamic[key] = argument.value();
  const auto converted = kit_mcp::MCPValueCoding::jsonValueFromAny(&dynamic);
  if (!converted) {
    throw ToolExecutionError::executionFailed(name_, "参数包含无法 JSON 序列化的值，已拒绝调用以保护参数完整性。");
  }
  const auto* object = converted->asObject();
  if (object == nullptr) throw ToolExecutionError::executionFailed(name_, "参数不是 JSON 对象。");
  std::map<std::string, kit_mcp::MCPJSONValue> members(object->begin(), object->end());
  std::exception_ptr failure;
  kit_mcp::MCPCallResult answered;
  try {
    // The session gets the tool's own name from the descriptor, not name_, because the server
    // prefix exists only on this side.
    answered = co_await session_->callTool(descriptor_.name(), std::move(members));
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancellation may arrive while the session still answers normally. Treating it as a failure
  // discards that answer, so a cancelled task does not report success.
  if (!failure && async::isCancelled()) failure = std::make_exception_ptr(async::CancellationError());
  if (failure) {
    // Cancellation is rethrown unchanged so callers can tell it from a tool failure; everything
    // else is wrapped as executionFailed under the prefixed name.
    if (async::isCancellationError(failure)) std::rethrow_exception(failure);
    throw ToolExecutionError::executionFailed(name_, "MCP 调用失败：" + kit_mcp::describeMCPError(failure));
  }
  ToolCallResult result = makeResult(answered);
  if (result.isError) {
    // The hint is appended after the server's message, which stays intact.
    if (const auto hint = xcodeHint(result.content)) result.content += "\n\n💡 " + *hint;
  }
  co_return result;
}

ToolCallResult MCPToolAdapter::makeResult(const kit_mcp::MCPCallResult& result) {
  ToolCallResult made{.content = result.text};
  for (const auto& image : result.images) {
    auto bytes = platform::foundation::base64Decode(image.base64Data);
    // An image that cannot be decoded is skipped on its own; the text and the remaining images are
    // still delivered.
    if (!bytes) continue;
    made.images.push_back(kit_agent_tool::ImageAttachment{platform::foundation::UUID::random(), std::move(*bytes),
                                                          image.mimeType, std::nullopt});
  }
  made.isError = result.isError;
  // Stamped when the reply is converted, so it marks the end of the call rather than its start.
  made.executedAt = platform::foundation::Date::now();
  return made;
}

// Looks for known phrases in lowercased error text, so the needles must be lower case too. The
// first matching group wins: "No project, pending approvals: 1" gets the approval hint, not the
// one about opening a workspace. Returns nullopt when nothing matches, and call then leaves the
// message as it is.
std::optional<std::string> MCPToolAdapter::xcodeHint(const std::string& errorText) {
  const std::string text = platform::unicode::lowercased(errorText);
  const auto holds = [&](std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return text.find(needle) != std::string::npos; });
  };
  if (holds({"isn't approved", "not approved", "approve this agent", "approve this request"})) {
    return "尚未获得 Xcode 授权。先在 Kivo 的 MCP 设置中启用该服务器，并通过工具打开 Xcode 工程以触发授权，再在 Xcode "
           "菜单栏的 MCP 图标中批准访问。";
  }
  if (holds({"waiting for the user to approve", "pending approvals"})) {
    return "Xcode 正在等待你批准：请在 Xcode 菜单栏的 MCP 图标中批准本 Agent 与工程文件夹访问，然后重试。";
  }
  if (holds({"no workspace", "no project", "open workspaces: none", "must open"})) {
    return "当前没有打开的 Xcode 工作区。请先用工具打开工程（XcodeOpenWorkspace），或手动在 Xcode 中打开工程后重试。";
  }
  return std::nullopt;
}

}  // namespace kivo::plugin_mcp
