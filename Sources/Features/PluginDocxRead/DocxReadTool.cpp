/*
 * Reads a DOCX file's text for the model and offers that ability to the tool manager. A call takes
 * "path" from the arguments, makes it absolute, checks that something exists there, then runs
 * validation and extraction on a worker and awaits the text. Validation comes first and its
 * failures are turned into tool execution errors, while extraction's errors keep their own type.
 * Cancellation reaches the worker through a shared flag. Registration and removal both go through
 * one static tool list.
 */
#include "PluginDocxRead/DocxReadTool.hpp"

#include <memory>
#include <optional>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "KitFileSystem/WorkspacePathResolver.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginDocxRead/DocxReadErrors.hpp"
#include "PluginDocxRead/DocxReadPlugin.hpp"
#include "PluginDocxRead/DocxTextExtractor.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_docx_read {
namespace {

namespace fs = std::filesystem;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;

std::string description() {
  // The bundle's path is worked out once, while the text is looked up at each call with the locale
  // of that moment.
  static const fs::path bundle =
      localization_kit::KivoLocalization::bundleBesideExecutable("PluginDocxRead_PluginDocxRead.bundle");
  return localization_kit::KivoLocalization::localizedString("Extract text from a DOCX file and return its content.",
                                                             localization_kit::Locale::current(), bundle,
                                                             "Localizable");
}

kit_agent_tool::AgentToolDefinition definition(std::string name) {
  static const auto schema = std::make_shared<const platform::json::Json>(platform::json::Json{
      {"type", "object"},
      {"properties", {{"path", {{"type", "string"}, {"description", "The absolute path to the DOCX file to read"}}}}},
      {"required", {"path"}}});
  return kit_agent_tool::AgentToolDefinition{std::move(name), description(), schema,
                                             kit_agent_tool::CommandRiskLevel::low,
                                             kit_agent_tool::ToolExecutionCapability::serialSideEffect};
}

// A missing key and a value that is not a string, such as 42, both give nothing, so execute
// answers them with the same error.
std::optional<std::string> pathArgument(const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find("path");
  if (found == arguments.end() || !found->second.value().is_string()) return std::nullopt;
  return found->second.value().get<std::string>();
}

// As a file URL made from the text: relative to the current directory, one trailing "/" dropped.
fs::path filePath(const std::string& text) {
  fs::path path = fs::absolute(fs::path(text));
  const std::string string = path.string();
  // "/srv/a.docx/" becomes "/srv/a.docx"; with the slash left on, filename() would be empty and
  // displaySummary would name no file. The length check keeps the root "/" whole.
  if (string.size() > 1 && string.back() == '/') path = fs::path(string.substr(0, string.size() - 1));
  return path;
}

}  // namespace

DocxReadTool::DocxReadTool(std::string name, ExtractText extractText, ValidateDocument validateDocument)
    : DefinedAgentTool(definition(std::move(name))),
      extractText_(extractText ? std::move(extractText)
                               : ExtractText([](const fs::path& path, const std::atomic<bool>& cancelled) {
                                   // The lambda lets the default size limit apply: a bare pointer
                                   // to the three-parameter function could not be called with
                                   // ExtractText's two arguments.
                                   return DocxTextExtractor::extractText(path, cancelled);
                                 })),
      validateDocument_(validateDocument ? std::move(validateDocument)
                                         : ValidateDocument(DocxTextExtractor::validateDocxArchive)) {}

// The tilde stays unexpanded, since just the last component is shown: "~/docs/a.docx" gives "读取
// a.docx".
std::string DocxReadTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto path = pathArgument(arguments);
  if (!path) return "读取 DOCX";
  return "读取 " + filePath(*path).filename().string();
}

platform::async::Task<std::string> DocxReadTool::execute(ToolArgumentDictionary arguments) const {
  const auto text = pathArgument(arguments);
  if (!text) throw DocxReadError(DocxReadError::toolDomain, 400, "Missing 'path' argument");
  const fs::path path = filePath(kit_file_system::WorkspacePathResolver::expandingTilde(*text));
  std::error_code error;
  // With the error code overload a failed lookup, as under a folder that may not be searched, does
  // not throw but counts as not found.
  if (!fs::exists(path, error)) {
    throw ToolExecutionError::executionFailed(name(), "File not found at path: " + path.string());
  }
  platform::async::checkCancellation();
  // Shared by the cancel callback and the work, so the flag lives as long as either of them still
  // holds it.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const auto registration = platform::async::onCancel([cancelled] { cancelled->store(true); });
  auto work = [path, cancelled, toolName = name(), validate = validateDocument_, extract = extractText_] {
    try {
      validate(path);
    } catch (const ToolExecutionError&) {
      // Passed on as it is, so that an error already in the tool's form is not wrapped a second
      // time.
      throw;
    } catch (const std::exception& failure) {
      throw ToolExecutionError::executionFailed(toolName, failure.what());
    }
    // Outside the try block, so DocxReadError and CancellationError reach the awaiting caller with
    // their types intact.
    return extract(path, *cancelled);
  };
  std::string extracted = co_await platform::async::runBlocking(work);
  platform::async::checkCancellation();
  if (platform::unicode::trimWhitespaceAndNewlines(extracted).empty()) co_return "(empty DOCX)";
  co_return extracted;
}

const std::vector<kit_agent_tool::SuperAgentToolPtr>& DocxReadPlugin::tools() {
  static const std::vector<kit_agent_tool::SuperAgentToolPtr> list{std::make_shared<DocxReadTool>()};
  return list;
}

kernel_core::PluginMetadata DocxReadPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Docx Read", "", "1.0.0", kernel_core::PluginCategory::integration,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::required, {});
}

void DocxReadPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& tool : tools()) manager->registerTool(tool, pluginID);
  }
}

void DocxReadPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    // The list holds the same objects that onBoot registered, so the names match.
    for (const auto& tool : tools()) manager->unregisterTool(tool->name());
  }
}

}  // namespace kivo::plugin_docx_read
