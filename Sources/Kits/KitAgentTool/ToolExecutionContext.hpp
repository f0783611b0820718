#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// The channel of a chunk of live output. (The enumerators carry an underscore because the C
// library defines `stdout` and `stderr` as macros; the raw texts are "stdout" and "stderr".)
enum class ToolExecutionOutputStream { stdout_, stderr_ };

std::string_view toString(ToolExecutionOutputStream stream) noexcept;
std::optional<ToolExecutionOutputStream> toolExecutionOutputStreamFromString(std::string_view text) noexcept;

// JSON form: the raw text; any other string fails with JsonError.
void to_json(nlohmann::json& value, const ToolExecutionOutputStream& stream);
void to_json(nlohmann::ordered_json& value, const ToolExecutionOutputStream& stream);
void from_json(const nlohmann::json& value, ToolExecutionOutputStream& stream);
void from_json(const nlohmann::ordered_json& value, ToolExecutionOutputStream& stream);

// How the runtime may schedule a tool's calls.
enum class ToolExecutionCapability {
  serialSideEffect,  // changes state: one at a time per conversation and turn
  parallelReadOnly,  // only reads: side by side with other such calls (at most four at once)
  interactive,       // waits for the user; scheduled like serialSideEffect
};

// One progress report of a running tool, taken as the tool gives it (nothing is derived from the
// fields).
struct ToolExecutionProgress {
  std::string message;
  std::optional<std::int64_t> completed{};
  std::optional<std::int64_t> total{};
  std::optional<double> fraction{};

  friend bool operator==(const ToolExecutionProgress&, const ToolExecutionProgress&) = default;
};

// JSON form: "message" always, each of "completed", "total", "fraction" only when present. Reading
// requires the string "message"; the others may be missing or null.
void to_json(nlohmann::json& value, const ToolExecutionProgress& progress);
void to_json(nlohmann::ordered_json& value, const ToolExecutionProgress& progress);
void from_json(const nlohmann::json& value, ToolExecutionProgress& progress);
void from_json(const nlohmann::ordered_json& value, ToolExecutionProgress& progress);

// What a tool receives for one run: its job and conversation, a cancellation test, channels for live
// output and progress, and the conversation's project directory. Fixed at creation; the operations
// may be called from any thread and the reporting ones are awaited.
//
// (The lifecycle hooks of the agent loop have a different record of the same simple name.)
struct ToolExecutionContext {
  using CancellationTest = std::function<bool()>;
  using OutputReporter = std::function<platform::async::Task<void>(ToolExecutionOutputStream, std::string)>;
  using ProgressReporter = std::function<platform::async::Task<void>(ToolExecutionProgress)>;
  // Runs on the main actor (projectPath() hops there).
  using ProjectPathProvider = std::function<platform::async::Task<std::optional<std::string>>()>;

  std::string jobID;
  platform::foundation::UUID conversationID;
  std::optional<platform::foundation::UUID> turnID;
  CancellationTest isCancelled;
  OutputReporter reportOutput;
  ProgressReporter reportProgress;
  ProjectPathProvider conversationProjectPathProvider;

  // The provider's path, run on the main actor and handed back on the caller's executor: none when
  // the provider gives none or only white space and line breaks; otherwise the text exactly as the
  // provider gave it (untrimmed).
  platform::async::Task<std::optional<std::string>> projectPath() const;
};

}  // namespace kivo::kit_agent_tool
