#include "BuiltInCommandTool/ShellTool.hpp"

#include <cmath>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "BackgroundTasks/BackgroundTaskOutputSink.hpp"
#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"
#include "BuiltInCommandTool/DesktopSandbox.hpp"
#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "BuiltInFileTools/BuiltInToolError.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "KitShell/ShellExecutor.hpp"
#include "Platform/Async/Channel.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_command_tool {
namespace {

namespace async = platform::async;
namespace unicode = platform::unicode;
using background_tasks::BackgroundTaskOutputSink;
using background_tasks::BackgroundTaskRegistry;
using built_in_file_tools::boolArgument;
using built_in_file_tools::BuiltInToolError;
using built_in_file_tools::stringArgument;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionContext;
using kit_agent_tool::ToolExecutionOutputStream;
using kit_shell::ShellOptions;
using kit_shell::ShellResult;
using platform::foundation::UUID;

constexpr const char* zsh = "/bin/zsh";
constexpr const char* errorDomain = "ShellTool";
constexpr const char* sandboxErrorDomain = "ShellDesktopSandbox";
constexpr const char* sandboxUnavailable = "Desktop-isolated shell execution is unavailable";
constexpr const char* sandboxAlternatives =
    ". Sandboxed commands need bubblewrap (/usr/bin/bwrap) with user namespaces; with unsandboxed=true a command "
    "runs without the sandbox, once the user approves it (without asking in autonomous (A3) mode).";
constexpr const char* noRegistryReason =
    "Background execution is unavailable: no background task registry is configured.";
constexpr std::size_t summaryCharacters = 40;

constexpr const char* descriptionText =
    "Execute a shell command for files, builds and terminal tasks. The command runs in the login Z shell in the "
    "project folder. Direct desktop control is sandboxed: the command runs under bubblewrap without the display "
    "(X11, Wayland), the session bus or the accessibility bus, so do not use xdotool, wmctrl, notify-send, GUI "
    "launching (xdg-open) or screenshots through this tool. Commands can be cancelled and output is size-limited. "
    "Long commands do not block the turn: when the foreground budget (timeout, default 120s, max 600s) expires the "
    "command is NOT killed \u2014 it keeps running in the background, its output is written to a file you can read "
    "with read_file, and you are notified when it finishes. Set run_in_background=true to move a command to the "
    "background immediately. Set unsandboxed=true only when the command needs what the sandbox takes away \u2014 "
    "the desktop session, or the privileges of setuid programs such as sudo, which gain none inside it; it "
    "requires user approval unless the conversation is in autonomous (A3) mode, where it runs without approval.";

bool readsTrue(const std::string& key, const ToolArgumentDictionary& arguments) {
  return boolArgument(key, arguments).value_or(false);
}

// One decoded piece of a stream, on its way to the job.
struct ShellOutputChunk {
  ToolExecutionOutputStream stream;
  std::string text;
};

// Hands a call's output chunks to its job one at a time, in the order they were put in, from a task
// of its own; finish() waits until every chunk put in before it has been reported.
class ShellOutputReporter {
 public:
  explicit ShellOutputReporter(ToolExecutionContext::OutputReporter report)
      : task_(async::spawn(drain(continuation_, std::move(report)))) {}

  // The writing end; putting a chunk in never blocks and is safe from any thread.
  const async::Channel<ShellOutputChunk>& continuation() const noexcept { return continuation_; }

  async::Task<void> finish() {
    continuation_.finish();
    auto drained = task_.value();
    co_await drained;
  }

 private:
  static async::Task<void> drain(async::Channel<ShellOutputChunk> chunks, ToolExecutionContext::OutputReporter report) {
    while (true) {
      auto next = chunks.next();
      std::optional<ShellOutputChunk> chunk = co_await next;
      if (!chunk) co_return;
      try {
        auto reporting = report(chunk->stream, std::move(chunk->text));
        co_await std::move(reporting);
      } catch (...) {
        // A chunk the job could not take is lost; the command goes on.
      }
    }
  }

  async::Channel<ShellOutputChunk> continuation_;
  async::TaskHandle<void> task_;
};

// Everything one call needs, settled before anything runs.
struct ExecutionPlan {
  ShellOptions options;
  Launch launch;
  bool allowsBackgroundHandoff = true;
  std::string taskID;
  UUID conversationID;
  std::string command;
  std::shared_ptr<BackgroundTaskOutputSink> sink;
  std::shared_ptr<BackgroundTaskRegistry> registry;
};

// An argument's value as the invalid-timeout message shows it: a text without quotes, anything
// else as JSON writes it.
std::string plainText(const ToolArgument& argument) {
  const platform::json::Json& value = argument.value();
  return value.is_string() ? value.get<std::string>() : value.dump();
}

bool isSleepCommand(const std::string& command) {
  const std::string trimmed = unicode::trimWhitespaceAndNewlines(command);
  const std::string word = unicode::lowercased(std::string_view(trimmed).substr(0, trimmed.find(' ')));
  return word == "sleep" || word.ends_with("/sleep");
}

std::string resultText(const ShellResult& result) {
  const std::string body =
      result.exitCode != 0
          ? "Exit code: " + std::to_string(result.exitCode) + "\n" + result.standardOutput + "\n" + result.standardError
          : unicode::trimWhitespaceAndNewlines(result.standardOutput + result.standardError);
  std::string streams;
  if (result.stdoutTruncated) streams = "stdout";
  if (result.stderrTruncated) streams += streams.empty() ? "stderr" : " and stderr";
  if (streams.empty()) return body.empty() ? "Command completed successfully." : body;
  const std::string note = "[output truncated: kept the tail of " + streams +
                           ". Raise max_output_bytes, or redirect to a file and read it back.]";
  return body.empty() ? note : body + "\n\n" + note;
}

std::string backgroundText(const std::string& taskID, const std::string& outputPath) {
  return "Command is running in the background.\nBackground task ID: " + taskID + "\nOutput file: " + outputPath +
         "\nThe process keeps running; you will be notified when it completes.\nTo check interim output, use "
         "read_file on the output file path.";
}

platform::json::Json property(const char* type, const char* description) {
  return platform::json::Json{{"type", type}, {"description", description}};
}

}  // namespace

ShellTool::ShellTool(double commandTimeout, WorkspaceRootProvider workspaceRootProvider,
                     BackgroundTaskRegistryProvider backgroundTaskRegistryProvider,
                     ConversationIDProvider currentConversationIDProvider)
    : commandTimeout_(commandTimeout),
      workspaceRootProvider_(std::move(workspaceRootProvider)),
      backgroundTaskRegistryProvider_(std::move(backgroundTaskRegistryProvider)),
      currentConversationIDProvider_(std::move(currentConversationIDProvider)) {}

std::string ShellTool::name() const { return toolName; }

std::string ShellTool::description(kit_agent_tool::LanguagePreference) const { return descriptionText; }

platform::json::Json ShellTool::inputSchema(kit_agent_tool::LanguagePreference) const {
  platform::json::Json properties = platform::json::Json::object();
  properties["command"] =
      property("string",
               "The shell command to execute; it may run for a while and can be cancelled. Output is "
               "size-limited.");
  properties["timeout"] = property(
      "integer",
      "Optional foreground budget in seconds (default: 120, max: 600). When the budget expires the command is NOT "
      "killed \u2014 it keeps running in the background, its output is written to a file you can read with "
      "read_file, and you are notified when it finishes.");
  properties["run_in_background"] = property(
      "boolean",
      "Optional. Run the command in the background immediately instead of waiting for it. Output is written to a "
      "file you can read with read_file, and you are notified when it finishes. Defaults to false.");
  properties["unsandboxed"] = property(
      "boolean",
      "Optional. Run outside the bubblewrap desktop-isolation sandbox. Required for commands that need the desktop "
      "session (display, session bus) or setuid privileges (sudo). Requires user approval unless the conversation "
      "is in autonomous (A3) mode, where it runs without approval. Defaults to false.");
  const std::string outputBound =
      "Optional. Maximum bytes kept from each output stream (default: " + std::to_string(defaultMaxOutputBytes) +
      ", max: " + std::to_string(maximumMaxOutputBytes) +
      "). The tail is kept and the head dropped. Raise it when the useful output is larger than the default; "
      "otherwise redirect to a file and read it back.";
  properties["max_output_bytes"] = property("integer", outputBound.c_str());
  platform::json::Json schema = platform::json::Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = platform::json::Json::array({"command"});
  return schema;
}

CommandRiskLevel ShellTool::riskLevel(const ToolArgumentDictionary& arguments) const {
  if (arguments.empty()) return CommandRiskLevel::high;
  const std::optional<std::string> command = stringArgument("command", arguments);
  if (!command || readsTrue("unsandboxed", arguments)) return CommandRiskLevel::high;
  return CommandRiskAnalyzer::analyze(*command, 0);
}

bool ShellTool::requiresApproval(const ToolArgumentDictionary& arguments) const {
  return readsTrue("unsandboxed", arguments);
}

kit_agent_tool::ToolExecutionCapability ShellTool::executionCapability() const {
  return kit_agent_tool::ToolExecutionCapability::serialSideEffect;
}

std::string ShellTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const std::optional<std::string> command = arguments.empty() ? std::nullopt : stringArgument("command", arguments);
  if (!command) return "运行命令";
  const std::string shown = unicode::graphemeCount(*command) > summaryCharacters
                                ? unicode::graphemePrefix(*command, summaryCharacters) + "…"
                                : *command;
  if (readsTrue("run_in_background", arguments)) return "后台运行 " + shown;
  if (readsTrue("unsandboxed", arguments)) return "脱离沙箱运行 " + shown;
  return "运行 " + shown;
}

async::Task<std::string> ShellTool::execute(ToolArgumentDictionary arguments) const {
  auto running = run(std::nullopt, std::move(arguments));
  std::string text = co_await std::move(running);
  co_return text;
}

async::Task<kit_agent_tool::ToolCallResult> ShellTool::executeWithContext(ToolExecutionContext context,
                                                                          ToolArgumentDictionary arguments) const {
  std::optional<ToolExecutionContext> withContext(std::move(context));
  auto running = run(std::move(withContext), std::move(arguments));
  std::string text = co_await std::move(running);
  co_return built_in_file_tools::successfulResult(std::move(text));
}

async::Task<std::string> ShellTool::run(std::optional<ToolExecutionContext> context,
                                        ToolArgumentDictionary arguments) const {
  // The plan, in this order; a failure ends the call before the command runs.
  ExecutionPlan plan;
  const std::optional<std::string> command = stringArgument("command", arguments);
  if (!command || unicode::trimWhitespaceAndNewlines(*command).empty()) {
    throw BuiltInToolError(errorDomain, 400, "Missing command");
  }
  plan.command = *command;

  auto budget = static_cast<std::int64_t>(std::trunc(commandTimeout_));
  if (const auto timeout = arguments.find("timeout"); timeout != arguments.end()) {
    const std::optional<std::int64_t> seconds = timeout->second.intValue();
    if (!seconds || *seconds < 1) {
      throw BuiltInToolError(
          errorDomain, 400,
          "Invalid 'timeout': " + plainText(timeout->second) + ". It must be a positive integer number of seconds.");
    }
    budget = std::min(*seconds, maximumTimeout);
  }
  const bool runInBackground = readsTrue("run_in_background", arguments);
  const bool sleeps = isSleepCommand(plan.command);

  if (readsTrue("unsandboxed", arguments)) {
    plan.launch = Launch{zsh, {"-lc", plan.command}};
  } else {
    auto checking = DesktopSandbox::unavailabilityReason();
    const std::optional<std::string> unavailable = co_await std::move(checking);
    // The launcher's own reason goes with the error: where bubblewrap cannot start, every
    // sandboxed command fails, and the user has to know what to mend.
    if (unavailable) {
      throw BuiltInToolError(sandboxErrorDomain, 1,
                             std::string(sandboxUnavailable) + " (" + *unavailable + ")" + sandboxAlternatives);
    }
    plan.launch = DesktopSandbox::launch(zsh, plan.command);
  }

  std::optional<std::string> directory;
  if (context) {
    auto asking = context->projectPath();
    directory = co_await std::move(asking);
  }
  if (!directory) {
    auto asking = built_in_file_tools::askWorkspaceRoot(workspaceRootProvider_);
    std::optional<std::string> root = co_await std::move(asking);
    if (root && !unicode::trimWhitespaceAndNewlines(*root).empty()) directory = std::move(root);
  }
  if (!directory) {
    if (const auto home = platform::paths::homeDirectory()) directory = home->string();
  }
  // A session may name a project folder that does not exist (or no longer does): the command
  // would fail to start with the launcher's name and a bare "No such file or directory".
  if (directory) {
    if (auto problem = built_in_file_tools::workingDirectoryProblem(*directory)) {
      throw BuiltInToolError(errorDomain, 404, std::move(*problem));
    }
  }

  if (backgroundTaskRegistryProvider_) {
    auto asking = async::runOnMainActor(backgroundTaskRegistryProvider_);
    plan.registry = co_await asking;
  }
  plan.taskID = plan.registry ? plan.registry->makeTaskID() : UUID::random().uuidString();
  if (context) {
    plan.conversationID = context->conversationID;
  } else {
    std::optional<UUID> selected;
    if (currentConversationIDProvider_) {
      auto asking = async::runOnMainActor(currentConversationIDProvider_);
      selected = co_await asking;
    }
    plan.conversationID = selected.value_or(UUID::random());
  }

  const std::optional<std::int64_t> requestedBytes = ToolArgument::intForKey("max_output_bytes", arguments);
  const std::int64_t maxOutputBytes = !requestedBytes || *requestedBytes < 1
                                          ? ShellOptions::default_().maxOutputBytes
                                          : std::min(*requestedBytes, maximumMaxOutputBytes);

  plan.options = ShellOptions::default_();
  plan.options.shellExecutable = "/bin/bash";
  plan.options.workingDirectory = directory;
  plan.options.environment = {};
  plan.options.timeout = runInBackground ? std::nullopt : std::optional<double>(static_cast<double>(budget));
  plan.options.qos = kit_shell::ShellQoS::userInitiated;
  plan.options.throwsOnError = false;
  plan.options.terminatesProcessTree = true;
  plan.options.terminationGracePeriod = 2.0;
  plan.options.maxOutputBytes = maxOutputBytes;
  plan.options.outputDrainTimeout = 0.5;
  plan.options.handsOffImmediately = runInBackground;
  plan.allowsBackgroundHandoff = !(sleeps && !runInBackground);
  plan.sink = std::make_shared<BackgroundTaskOutputSink>();

  // Running.
  std::shared_ptr<ShellOutputReporter> reporter;
  if (context && context->reportOutput) reporter = std::make_shared<ShellOutputReporter>(context->reportOutput);
  std::optional<async::Channel<ShellOutputChunk>> chunks;
  if (reporter) chunks = reporter->continuation();
  const auto handler = [&](ToolExecutionOutputStream stream) -> kit_shell::ShellTextHandler {
    std::shared_ptr<BackgroundTaskOutputSink> sink = plan.allowsBackgroundHandoff ? plan.sink : nullptr;
    return [sink, chunks, stream](std::string_view text) {
      if (sink) sink->append(text);
      if (chunks && !text.empty()) chunks->yield(ShellOutputChunk{stream, std::string(text)});
    };
  };
  kit_shell::ShellTextHandler onStdout = handler(ToolExecutionOutputStream::stdout_);
  kit_shell::ShellTextHandler onStderr = handler(ToolExecutionOutputStream::stderr_);
  kit_shell::ShellDataHandler noData;

  std::optional<kit_shell::ShellExecutionOutcome> outcome;
  std::exception_ptr failure;
  try {
    if (plan.allowsBackgroundHandoff) {
      auto running = kit_shell::ShellExecutor::executeAllowingBackground(
          plan.launch.executable, plan.launch.arguments, plan.options, onStdout, onStderr, noData, noData);
      outcome = co_await std::move(running);
    } else {
      auto running = kit_shell::ShellExecutor::execute(plan.launch.executable, plan.launch.arguments, plan.options,
                                                       onStdout, onStderr, noData, noData);
      outcome = co_await std::move(running);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (reporter) {
    auto finishing = reporter->finish();
    co_await std::move(finishing);
  }
  if (failure) std::rethrow_exception(failure);

  if (const auto* completed = std::get_if<ShellResult>(&*outcome)) co_return resultText(*completed);

  const kit_shell::BackgroundShellHandle handle = std::get<kit_shell::BackgroundShellHandle>(*outcome);
  if (!plan.registry) {
    // Nobody would track or ever end it.
    handle.terminate();
    throw kit_agent_tool::ToolExecutionError::executionFailed(toolName, noRegistryReason);
  }
  auto adopting =
      plan.registry->adoptProcess(plan.taskID, plan.conversationID, plan.command, handle, std::move(plan.sink));
  const background_tasks::BackgroundTaskRecord record = co_await std::move(adopting);
  co_return backgroundText(plan.taskID, record.outputPath);
}

}  // namespace kivo::built_in_command_tool
