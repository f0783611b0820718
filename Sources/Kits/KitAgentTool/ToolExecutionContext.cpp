/*
 * Holds the text and JSON forms of the output stream and progress types, and the lookup of a
 * conversation's project directory, which hops to the main actor and back.
 */
#include "KitAgentTool/ToolExecutionContext.hpp"

#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_agent_tool {

std::string_view toString(ToolExecutionOutputStream stream) noexcept {
  // Anything but `stdout_` reads as "stderr", so a new enumerator would need its own branch here
  // and in the parser below.
  return stream == ToolExecutionOutputStream::stdout_ ? "stdout" : "stderr";
}

std::optional<ToolExecutionOutputStream> toolExecutionOutputStreamFromString(std::string_view text) noexcept {
  if (text == "stdout") return ToolExecutionOutputStream::stdout_;
  if (text == "stderr") return ToolExecutionOutputStream::stderr_;
  return std::nullopt;
}

namespace {

namespace json = platform::json;

template <typename BasicJson>
void encodeJson(BasicJson& value, const ToolExecutionProgress& progress) {
  value = BasicJson::object();
  value["message"] = progress.message;
  json::setOptional(value, "completed", progress.completed);
  json::setOptional(value, "total", progress.total);
  json::setOptional(value, "fraction", progress.fraction);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ToolExecutionProgress& progress) {
  // The new value is complete before it is assigned, so a missing "message" or a wrong type leaves
  // `progress` untouched.
  progress = ToolExecutionProgress{
      .message = json::require<std::string>(value, "message"),
      .completed = json::getOptional<std::int64_t>(value, "completed"),
      .total = json::getOptional<std::int64_t>(value, "total"),
      .fraction = platform::json::optionalNumber(value, "fraction"),
  };
}

}  // namespace

KIVO_JSON_RAW_VALUE_CODING(ToolExecutionOutputStream, toolExecutionOutputStreamFromString)
KIVO_JSON_CODING(ToolExecutionProgress)

platform::async::Task<std::optional<std::string>> ToolExecutionContext::projectPath() const {
  // Copied into the coroutine so that nothing after the suspension reads this context again.
  // Without a provider no task is spawned and the path stays empty.
  ProjectPathProvider provider = conversationProjectPathProvider;
  std::optional<std::string> path;
  if (provider) {
    // A task of its own on the main actor; awaiting its handle resumes this task where it was.
    auto onMain = platform::async::spawn([provider]() { return provider(); });
    path = co_await onMain.value();
  }
  // Trimming serves the test only: " \n" gives none, while "/work " comes back with its trailing
  // space.
  if (!path || platform::unicode::trimWhitespaceAndNewlines(*path).empty()) co_return std::nullopt;
  co_return path;
}

}  // namespace kivo::kit_agent_tool
