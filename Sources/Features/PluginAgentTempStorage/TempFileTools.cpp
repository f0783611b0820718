/*
 * Offers the temp storage to the agent as list, read and write tools. Each execute() checks its
 * arguments, runs the service call through runBlocking and turns the result into plain text for
 * the model. The service does the confinement and expiry; the code here adds no file rules of its
 * own. Each tool holds a TempFileToolStorage, which picks either a given service and settings
 * store or the shared ones.
 */
#include "PluginAgentTempStorage/TempFileTools.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "PluginAgentTempStorage/TempFileStorageService.hpp"
#include "PluginAgentTempStorage/TempStorageSettings.hpp"

namespace kivo::plugin_agent_temp_storage {

namespace {

using kit_agent_tool::ToolArgumentDictionary;
using platform::json::Json;

// The English text is itself the lookup key, so a changed description also needs a changed key in
// the string table.
std::string localized(const char* key) {
  static const std::filesystem::path bundle = localization_kit::KivoLocalization::bundleBesideExecutable(
      "PluginAgentTempStorage_PluginAgentTempStorage.bundle");
  return localization_kit::KivoLocalization::localizedString(key, localization_kit::Locale::current(), bundle,
                                                             "Localizable");
}

// Shared by the three tools. Listing and reading are marked serialSideEffect as well: both delete
// expired files before they do their own work.
kit_agent_tool::AgentToolDefinition definition(const char* name, const char* description, Json schema) {
  return kit_agent_tool::AgentToolDefinition{
      name, localized(description), std::make_shared<const Json>(std::move(schema)),
      kit_agent_tool::CommandRiskLevel::low, kit_agent_tool::ToolExecutionCapability::serialSideEffect};
}

// Gives nothing when the argument is absent or is not a string; a number is not converted. An
// empty string does count as present and is left for the service to judge.
std::optional<std::string> stringArgument(const ToolArgumentDictionary& arguments, const char* key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->second.value().is_string()) return std::nullopt;
  return found->second.value().get<std::string>();
}

// Gives "Read temp file report.md" when there is a filename and just "Read temp file" otherwise,
// so a summary can be shown even for arguments that execute() will refuse.
std::string summary(const char* verb, const ToolArgumentDictionary& arguments) {
  const auto filename = stringArgument(arguments, "filename");
  return filename ? std::string(verb) + " " + *filename : std::string(verb);
}

// Builds the schema of any string argument; the write tool uses it for the content as well.
Json filenameProperty(const char* description) {
  Json property = Json::object();
  property["type"] = "string";
  property["description"] = description;
  return property;
}

}  // namespace

// Decided at the time of the call, not when the tool is built, so creating a tool does not create
// the shared service.
TempFileStorageService& TempFileToolStorage::resolvedService() const {
  return service ? *service : TempFileStorageService::shared();
}

const AgentTempStoragePluginLocalStore& TempFileToolStorage::resolvedSettings() const {
  return settings ? *settings : AgentTempStoragePluginLocalStore::shared();
}

ListTempFilesTool::ListTempFilesTool(TempFileToolStorage storage)
    : DefinedAgentTool(definition("list_temp_files",
                                  "List files in the agent temp storage directory with paths and modification times.",
                                  Json{{"type", "object"}, {"properties", Json::object()}})),
      storage_(storage) {}

std::string ListTempFilesTool::displaySummary(const ToolArgumentDictionary&) const { return "List temp files"; }

platform::async::Task<std::string> ListTempFilesTool::execute(ToolArgumentDictionary) const {
  // The worker gets its own copy of the storage choice, so it does not reach back into the tool
  // object.
  const TempFileToolStorage storage = storage_;
  auto work = [storage] {
    auto& service = storage.resolvedService();
    auto files = service.listFiles();
    return std::make_pair(std::move(files), service.filesDirectory().string());
  };
  auto [files, directory] = co_await platform::async::runBlocking(std::move(work));
  // The retention is read after the listing and in a separate worker step, so a setting changed in
  // between shows its new value beside the older list.
  auto readDays = [storage] { return storage.resolvedSettings().retentionDaysOrDefault(); };
  const std::string days = std::to_string(co_await platform::async::runBlocking(std::move(readDays)));
  // An empty folder still reports the directory and the retention, so the model learns where files
  // go and how long they last.
  if (files.empty()) co_return "No temp files. Storage directory: " + directory + "\nRetention: " + days + " days";
  std::string text = std::to_string(files.size()) + " temp file(s). Retention: " + days +
                     " days\nStorage directory: " + directory + "\n";
  for (const auto& file : files) {
    const std::string date = platform::foundation::Date::fromTimePoint(file.modifiedAt).iso8601String();
    // One entry reads, for example, "- exports/data.json (120 bytes, modified ...)" with its path
    // on the next line. The name is relative and is the form the read tool expects; the path is
    // absolute only if the storage folder is.
    text +=
        "\n- " + file.name + " (" + std::to_string(file.size) + " bytes, modified " + date + ")\n  path: " + file.path;
  }
  co_return text;
}

ReadTempFileTool::ReadTempFileTool(TempFileToolStorage storage)
    : DefinedAgentTool(
          definition("read_temp_file", "Read UTF-8 text from a file in the agent temp storage directory.",
                     Json{{"type", "object"},
                          {"properties", Json{{"filename", filenameProperty("Relative filename within temp storage")}}},
                          {"required", Json::array({"filename"})}})),
      storage_(storage) {}

std::string ReadTempFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary("Read temp file", arguments);
}

platform::async::Task<std::string> ReadTempFileTool::execute(ToolArgumentDictionary arguments) const {
  const auto filename = stringArgument(arguments, "filename");
  // Thrown before any worker starts, so a call without a filename touches no files and triggers no
  // purge.
  if (!filename) throw TempFileToolError("ReadTempFileTool", 400, "Missing filename");
  const TempFileToolStorage storage = storage_;
  // The name is copied into the lambda, which therefore does not depend on this coroutine's
  // locals. The service's exceptions are not caught here.
  auto work = [storage, name = *filename] { return storage.resolvedService().readFile(name); };
  co_return co_await platform::async::runBlocking(std::move(work));
}

WriteTempFileTool::WriteTempFileTool(TempFileToolStorage storage)
    : DefinedAgentTool(definition(
          "write_temp_file",
          "Write UTF-8 text to the agent temp storage directory. Files are auto-deleted after the retention period "
          "(default 7 days).",
          Json{{"type", "object"},
               {"properties",
                Json{{"filename",
                      filenameProperty(
                          "Relative filename within temp storage, e.g. \"report.md\" or \"exports/data.json\"")},
                     {"content", filenameProperty("UTF-8 text content to write")}}},
               {"required", Json::array({"filename", "content"})}})),
      storage_(storage) {}

std::string WriteTempFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary("Write temp file", arguments);
}

platform::async::Task<std::string> WriteTempFileTool::execute(ToolArgumentDictionary arguments) const {
  const auto filename = stringArgument(arguments, "filename");
  const auto content = stringArgument(arguments, "content");
  // Only a missing or non-string content is refused. An empty string passes and writes an empty
  // file.
  if (!filename || !content) throw TempFileToolError("WriteTempFileTool", 400, "Missing filename or content");
  const TempFileToolStorage storage = storage_;
  // The text is copied, not moved, because the content is needed again for the character count
  // after the write.
  auto work = [storage, name = *filename, text = *content] {
    auto& service = storage.resolvedService();
    std::string path = service.writeFile(name, text);
    return std::make_pair(std::move(path), service.filesDirectory().string());
  };
  const auto [path, directory] = co_await platform::async::runBlocking(std::move(work));
  // Counts user-perceived characters, not bytes: an "e" followed by a combining accent is 1
  // character here but 3 bytes in the size that the list tool shows.
  co_return "Wrote " + std::to_string(platform::unicode::graphemeCount(*content)) + " characters to " + path +
      "\nStorage directory: " + directory;
}

}  // namespace kivo::plugin_agent_temp_storage
