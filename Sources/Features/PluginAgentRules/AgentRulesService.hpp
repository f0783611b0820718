#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Paths/FileAttributes.hpp"
#include "PluginAgentRules/AgentRuleRecords.hpp"
#include "ProviderAgentRules/AgentRuleDefinition.hpp"

namespace kivo::plugin_agent_rules {

using provider_agent_rules::AgentRuleDefinition;

// Why a rules operation failed. The description is a fixed English prefix and the payload.
class AgentRulesError : public std::exception {
 public:
  enum class Kind {
    directoryNotFound,    // the primary rules directory, ending in "/"
    notADirectory,        // the rules location that is no folder
    directoryUnreadable,  // the rules directory whose listing failed
    fileNotFound,         // where the document would be in the primary directory
    fileAlreadyExists,    // the document that exists
    invalidFileFormat,    // a complete message
    pathTraversal,        // the refused file name
    outsideProject,       // the rules directory that, links followed, lies outside the project
  };

  AgentRulesError(Kind kind, std::string payload);

  Kind kind() const noexcept { return kind_; }
  const std::string& payload() const noexcept { return payload_; }
  const std::string& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  friend bool operator==(const AgentRulesError& a, const AgentRulesError& b) noexcept {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  Kind kind_;
  std::string payload_;
  std::string description_;
};

// The announcement that a project's rules changed, posted on the default notification centre.
struct AgentRulesChange {
  AgentRulesChange() = delete;
  static constexpr const char* didChangeNotification = "com.vorlane.kivo.plugin.agent-rules.did-change";
  // The user-info key of the project path (a std::string).
  static constexpr const char* projectPathKey = "projectPath";
  // Posts the announcement for the project (main actor).
  static void post(const std::string& projectPath);
};

// The one place that touches a project's rule documents (`.kivo/rules`, then the legacy
// `.agent/rules`, only the directory itself, "*.md" exactly, hidden entries skipped). A rules
// directory that is, or lies in, a link out of the project is neither read nor written. Keeps no
// state: every call reads the disk again. An actor: calls are served one at a time.
class AgentRulesService {
 public:
  // Documents the prompt takes are read up to this many bytes each.
  static constexpr std::uintmax_t maxDefinitionBytes = 1048576;
  static constexpr const char* truncationMarker = "… (rules truncated to fit the context budget)";

  static const std::shared_ptr<AgentRulesService>& shared();

  // Title: the first "# " heading line (tabs and space separators trimmed), else "Untitled Rule".
  // Description: up to three paragraph lines after it, joined by spaces, at most 200 characters,
  // else "No description available".
  static std::pair<std::string, std::string> extractTitleAndDescription(std::string_view text);
  // The text of a new document from its title and content.
  static std::string composeDocument(std::string_view title, std::string_view content);
  // The document's path inside the rules directory, or pathTraversal when the name would leave it
  // (lexically or through a link of the folders on the way, and with LinkHandling::target through a
  // link at the end too, as for a read; a write replaces that link).
  static std::filesystem::path resolveRuleFileURL(
      const std::filesystem::path& rulesDirectory, const std::string& filename,
      platform::paths::LinkHandling last = platform::paths::LinkHandling::entry);

  // Newest modification first.
  platform::async::Task<std::vector<AgentRuleMetadata>> listRules(std::string projectPath);
  platform::async::Task<AgentRule> readRule(std::string projectPath, std::string filename);
  platform::async::Task<AgentRule> createRule(std::string projectPath, std::string filename, std::string title,
                                              std::string content);
  // Never fails: what cannot be read is left out.
  platform::async::Task<std::vector<AgentRuleDefinition>> loadRuleDefinitions(std::string projectPath);

  // The same operations on the caller's thread, for the actor's jobs and the tests.
  static std::vector<AgentRuleMetadata> listRulesNow(const std::string& projectPath);
  static AgentRule readRuleNow(const std::string& projectPath, const std::string& filename);
  static AgentRule createRuleNow(const std::string& projectPath, const std::string& filename, const std::string& title,
                                 const std::string& content);
  static std::vector<AgentRuleDefinition> loadRuleDefinitionsNow(const std::string& projectPath);

 private:
  std::shared_ptr<platform::async::SerialExecutor> executor_ =
      platform::async::SerialExecutor::make("AgentRulesService");
};

}  // namespace kivo::plugin_agent_rules
