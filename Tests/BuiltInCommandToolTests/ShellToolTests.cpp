/*
 * Runs the shell tool on real commands and checks the text it answers, the errors it throws, what
 * it reports to a job and which processes are left afterwards. Calls go either through execute,
 * with arguments alone, or through executeWithContext, which adds a conversation, a project folder
 * and output callbacks; the fixture's main actor is what the tests wait on. A command that
 * outlasts its budget can pass to a background task registry, so tests of that path build one and
 * look into its records, while the others leave it out. Process checks need an id first, which the
 * command itself prints or the registry records.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "BackgroundTasksTests/BackgroundTasksTestSupport.hpp"
#include "BuiltInCommandTool/DesktopSandbox.hpp"
#include "BuiltInCommandTool/ShellTool.hpp"
#include "BuiltInFileTools/BuiltInToolError.hpp"
#include "CommandToolTestSupport.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "KitShell/ShellError.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::built_in_command_tool {
namespace {

namespace fs = std::filesystem;
using background_tasks::BackgroundTaskEvent;
using background_tasks::BackgroundTaskRegistry;
using background_tasks::BackgroundTaskStatus;
using background_tasks_test::contentsOf;
using background_tasks_test::hasEnded;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionContext;
using kit_agent_tool::ToolExecutionOutputStream;
using platform::json::Json;

ToolArgumentDictionary argumentsOf(const Json& object) { return kivo::test::toolArguments(object); }

// What a job's context received.
struct Reported {
  // Held while the callback appends and while a test reads, so it must be taken around every use
  // of the two strings.
  std::mutex mutex;
  std::string standardOutput;
  std::string standardError;
};

// Builds tools, contexts and registries for the tests and waits for their tasks. GoogleTest makes
// a new fixture for each test, so the main actor and the conversation id are not shared between
// them.
class ShellToolTest : public ::testing::Test {
 protected:
  // A null registry stands for a setup without background execution. The last callback yields no
  // id, so tests that call through run() look their tasks up with allRecords() and not by
  // conversation.
  ShellTool makeTool(std::shared_ptr<BackgroundTaskRegistry> registry = nullptr,
                     std::optional<std::string> workspaceRoot = std::nullopt) {
    return ShellTool(
        120.0, [workspaceRoot] { return workspaceRoot; }, [registry] { return registry; },
        [] { return std::optional<platform::foundation::UUID>(); });
  }

  ToolExecutionContext contextFor(std::shared_ptr<Reported> reported, std::optional<std::string> projectPath) {
    ToolExecutionContext context;
    context.jobID = "job";
    // Ties a handed-over command to the fixture's conversation, by which its record can then be
    // looked up in the registry.
    context.conversationID = conversation;
    // Stays false throughout; the test of cancelling goes through the task's handle instead.
    context.isCancelled = [] { return false; };
    // Captures the shared pointer by value, so the strings live as long as any copy of the context
    // that may still report to them.
    context.reportOutput = [reported](ToolExecutionOutputStream stream,
                                      std::string text) -> platform::async::Task<void> {
      // The coroutine does not suspend while it holds the lock: it appends and returns.
      std::lock_guard guard(reported->mutex);
      (stream == ToolExecutionOutputStream::stdout_ ? reported->standardOutput : reported->standardError) += text;
      co_return;
    };
    context.reportProgress = [](kit_agent_tool::ToolExecutionProgress) -> platform::async::Task<void> { co_return; };
    context.conversationProjectPathProvider = [projectPath]() -> platform::async::Task<std::optional<std::string>> {
      co_return projectPath;
    };
    return context;
  }

  std::string run(const ShellTool& tool, const Json& arguments) {
    return background_tasks_test::await(main, tool.execute(argumentsOf(arguments)));
  }

  // The description of what the call throws.
  std::string failure(const ShellTool& tool, const Json& arguments) {
    try {
      (void)run(tool, arguments);
    } catch (const std::exception& error) {
      return error.what();
    }
    // Returned, not raised, so a call that wrongly succeeds shows up as a mismatch against the
    // expected message.
    return "(no failure)";
  }

  std::shared_ptr<BackgroundTaskRegistry> makeRegistry() {
    // A new directory for each registry keeps the output files of different tests apart.
    return BackgroundTaskRegistry::make(kivo::test::makeTempDirectory("tool-manager"));
  }

  platform::async::ScopedMainActor main;
  const platform::foundation::UUID conversation = platform::foundation::UUID::random();
};

const std::string truncationNote(const std::string& streams) {
  return "[output truncated: kept the tail of " + streams +
         ". Raise max_output_bytes, or redirect to a file and read it back.]";
}

TEST_F(ShellToolTest, AnswersWithTheOutputTheExitCodeAndTheTruncationNote) {
  const ShellTool tool = makeTool();
  // Pipes zero bytes through tr to get an exact number of one letter, so that the kept tail can be
  // compared byte for byte.
  const std::string as = "head -c 100000 /dev/zero | tr '\\0' a";
  const std::string bs = "head -c 3000 /dev/zero | tr '\\0' b >&2";
  // On success the trimmed streams are joined directly, so "out" and "err" give "outerr". After a
  // failure they follow the exit code, each on a line of its own, so exit 4 without output leaves
  // two bare line breaks. The limit holds for each stream separately: with 1000, both a thousand
  // a's and a thousand b's are kept. It may also be a string or a fraction; 1000.7 counts as 1000.
  const struct {
    Json arguments;
    std::string expected;
  } cases[] = {
      {{{"command", "echo hi"}}, "hi"},
      {{{"command", "true"}}, "Command completed successfully."},
      {{{"command", "printf '  out \\n'; echo err >&2; exit 3"}}, "Exit code: 3\nout\nerr"},
      {{{"command", "printf '  out \\n'; echo err >&2"}}, "outerr"},
      {{{"command", "exit 4"}}, "Exit code: 4\n\n"},
      {{{"command", as}, {"max_output_bytes", 1000}}, std::string(1000, 'a') + "\n\n" + truncationNote("stdout")},
      {{{"command", as + "; " + bs}, {"max_output_bytes", "1000"}},
       std::string(1000, 'a') + std::string(1000, 'b') + "\n\n" + truncationNote("stdout and stderr")},
      {{{"command", as + " >&2; exit 1"}, {"max_output_bytes", 1000.7}},
       "Exit code: 1\n\n" + std::string(1000, 'a') + "\n\n" + truncationNote("stderr")},
  };
  for (const auto& item : cases) EXPECT_EQ(run(tool, item.arguments), item.expected) << item.arguments.dump();

  // Absent or below 1: 65536 bytes are kept; above the maximum: 512000, so that both streams fit in
  // one tool result.
  const std::string note = "\n\n" + truncationNote("stdout");
  // Compares sizes only: 70000 bytes are more than the 65536 kept by default, so the tail and the
  // note are what remains.
  EXPECT_EQ(run(tool, {{"command", "head -c 70000 /dev/zero | tr '\\0' a"}}).size(), 65536 + note.size());
  EXPECT_EQ(run(tool, {{"command", "head -c 70000 /dev/zero | tr '\\0' a"}, {"max_output_bytes", 0}}).size(),
            65536 + note.size());
  EXPECT_EQ(run(tool, {{"command", "head -c 600000 /dev/zero | tr '\\0' a"}, {"max_output_bytes", 99999999}}).size(),
            512000 + note.size());
  // Checked at compile time: two streams of 512000 bytes and 4096 bytes for the surrounding text
  // make 1028096, which must stay below the limit of a tool result. Raising the maximum may break
  // this.
  static_assert(2 * ShellTool::maximumMaxOutputBytes + 4096 <
                static_cast<std::int64_t>(kivo::kit_agent_tool::ToolCallResult::maximumContentBytes));
}

TEST_F(ShellToolTest, RefusesBadArgumentsBeforeAnythingRuns) {
  const ShellTool tool = makeTool();
  // The commands below with a bad timeout would create this file, so its absence proves that they
  // were refused before a shell started.
  const fs::path marker = kivo::test::makeTempDirectory("marker") / "ran";
  const std::string touch = "touch " + marker.string();
  const std::string invalid = ". It must be a positive integer number of seconds.";
  // The message repeats the value as it was given, whether number or text. 0.5 is refused because
  // no whole second is left of it, and a bad timeout is refused even when the command is to go to
  // the background.
  const struct {
    Json arguments;
    std::string expected;
  } cases[] = {
      {Json::object(), "Missing command"},
      {{{"command", " \n "}}, "Missing command"},
      {{{"command", 7}}, "Missing command"},
      {{{"command", touch}, {"timeout", 0}}, "Invalid 'timeout': 0" + invalid},
      {{{"command", touch}, {"timeout", -5}}, "Invalid 'timeout': -5" + invalid},
      {{{"command", touch}, {"timeout", "soon"}}, "Invalid 'timeout': soon" + invalid},
      {{{"command", touch}, {"timeout", 0.5}}, "Invalid 'timeout': 0.5" + invalid},
      {{{"command", touch}, {"timeout", "x"}, {"run_in_background", true}}, "Invalid 'timeout': x" + invalid},
  };
  for (const auto& item : cases) EXPECT_EQ(failure(tool, item.arguments), item.expected) << item.arguments.dump();
  EXPECT_FALSE(fs::exists(marker));

  // Calls once more because failure() keeps only the text, while the error's type, domain and code
  // matter here too.
  try {
    (void)run(tool, Json::object());
    ADD_FAILURE() << "no failure";
  } catch (const built_in_file_tools::BuiltInToolError& error) {
    EXPECT_EQ(error.domain(), "ShellTool");
    EXPECT_EQ(error.code(), 400);
  }
}

TEST_F(ShellToolTest, RunsInTheSandboxUnlessUnsandboxedAndFailsWhenTheSandboxIsUnavailable) {
  const ShellTool tool = makeTool();
  // Tells the two ways of running apart: the sandbox unsets the variable, so a sandboxed echo
  // prints empty brackets and one outside prints the value.
  const test::ScopedVariable display("DISPLAY", ":77");
  EXPECT_EQ(run(tool, {{"command", "echo \"[$DISPLAY]\""}}), "[]");
  // The string "yes" counts as true, just like the boolean used at the end of this test.
  EXPECT_EQ(run(tool, {{"command", "echo \"[$DISPLAY]\""}, {"unsandboxed", "yes"}}), "[:77]");

  const fs::path launcher = kivo::test::makeTempDirectory("launcher") / "bwrap";
  std::ofstream(launcher) << "#!/bin/sh\nexit 0\n";  // not executable
  // Stays in force to the end of the test, so the last command runs while the sandbox is still
  // unavailable.
  const DesktopSandbox::ScopedLauncher unavailable(launcher.string());
  try {
    (void)run(tool, {{"command", "true"}});
    ADD_FAILURE() << "no failure";
  } catch (const built_in_file_tools::BuiltInToolError& error) {
    EXPECT_EQ(error.domain(), "ShellDesktopSandbox");
    EXPECT_EQ(error.code(), 1);
    // The launcher's reason stands in parentheses inside a fixed text that also names the way out,
    // so a change to either wording has to be made here as well.
    EXPECT_EQ(std::string(error.what()),
              "Desktop-isolated shell execution is unavailable ('" + launcher.string() +
                  "' is not an executable file). Sandboxed commands need bubblewrap (/usr/bin/bwrap) with user "
                  "namespaces; with unsandboxed=true a command runs without the sandbox, once the user approves it "
                  "(without asking in autonomous (A3) mode).");
  }
  // Needs no launcher, so the one that was just refused does not get in its way.
  EXPECT_EQ(run(tool, {{"command", "echo outside"}, {"unsandboxed", true}}), "outside");
}

// Where bubblewrap cannot make its sandbox (a chroot whose / is not a mount point, no user
// namespaces) every sandboxed command fails with bubblewrap's own reason in the error.
TEST_F(ShellToolTest, AnUnavailableSandboxCarriesTheLaunchersReason) {
  const ShellTool tool = makeTool();
  const fs::path launcher = kivo::test::makeTempDirectory("launcher") / "bwrap";
  std::ofstream(launcher) << "#!/bin/sh\necho 'bwrap: Failed to make / slave: Invalid argument' >&2\nexit 1\n";
  // Unlike the stub in the test before, this one can be executed; it gets as far as failing with a
  // message, and that message is what must reach the caller.
  fs::permissions(launcher, fs::perms::owner_all);
  const DesktopSandbox::ScopedLauncher failing(launcher.string());
  try {
    (void)run(tool, {{"command", "true"}});
    ADD_FAILURE() << "no failure";
  } catch (const built_in_file_tools::BuiltInToolError& error) {
    EXPECT_EQ(error.domain(), "ShellDesktopSandbox");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(std::string(error.what()),
              "Desktop-isolated shell execution is unavailable ('" + launcher.string() +
                  "' could not start a sandbox (exit status 1): bwrap: Failed to make / slave: Invalid argument). "
                  "Sandboxed commands need bubblewrap (/usr/bin/bwrap) with user namespaces; with unsandboxed=true a "
                  "command runs without the sandbox, once the user approves it (without asking in autonomous (A3) "
                  "mode).");
  }
}

// A project folder that is missing (or is a file) is named in the error, sandboxed or not, and
// nothing runs.
TEST_F(ShellToolTest, AMissingWorkingDirectoryIsNamedInTheError) {
  const ShellTool tool = makeTool();
  const fs::path base = kivo::test::makeTempDirectory("missing-project");
  const fs::path file = base / "a-file";
  std::ofstream(file) << "x";
  const fs::path marker = base / "ran";
  auto reported = std::make_shared<Reported>();
  // The last field starts with the quote that closes the path, so that the expected message is put
  // together from the path and this ending.
  struct Case {
    fs::path project;
    bool unsandboxed;
    std::string says;
  };
  // For the nested folder the message must name the whole path that was asked for, not the first
  // parent that is missing.
  for (const Case& c : std::vector<Case>{{base / "gone", false, "' does not exist"},
                                         {base / "gone", true, "' does not exist"},
                                         {base / "gone" / "deeper", false, "' does not exist"},
                                         {file, false, "' is not a directory"}}) {
    Json arguments = {{"command", "touch " + marker.string()}};
    // Covers the way around the sandbox too, since the folder has to be checked before either kind
    // of launch.
    if (c.unsandboxed) arguments["unsandboxed"] = true;
    try {
      (void)background_tasks_test::await(
          main, tool.executeWithContext(contextFor(reported, c.project.string()), argumentsOf(arguments)));
      ADD_FAILURE() << c.project << ": no failure";
    } catch (const built_in_file_tools::BuiltInToolError& error) {
      EXPECT_EQ(std::string(error.what()), "The working directory '" + c.project.string() + c.says) << c.project;
      EXPECT_EQ(error.domain(), "ShellTool");
    }
    // Checked in each round, so that the case which let the command run is the one reported.
    EXPECT_FALSE(fs::exists(marker)) << c.project;
  }
}

TEST_F(ShellToolTest, WorksInTheProjectThenTheWorkspaceRootThenTheHomeDirectory) {
  const fs::path project = kivo::test::makeTempDirectory("project");
  const fs::path root = kivo::test::makeTempDirectory("root");
  const ShellTool rooted = makeTool(nullptr, root.string());
  auto reported = std::make_shared<Reported>();
  // Runs pwd with the given project folder, so the answer is the directory the tool has chosen.
  const auto withContext = [&](const ShellTool& tool, std::optional<std::string> projectPath) {
    return background_tasks_test::await(main, tool.executeWithContext(contextFor(reported, std::move(projectPath)),
                                                                      argumentsOf({{"command", "pwd"}})))
        .content;
  };
  EXPECT_EQ(withContext(rooted, project.string()), project.string());
  // A project path of blanks counts as none, so the choice falls through to the workspace root.
  EXPECT_EQ(withContext(rooted, "  "), root.string());
  // Without a context there is no project to ask for, which leads to the workspace root as well.
  EXPECT_EQ(run(rooted, {{"command", "pwd"}}), root.string());
  // With a blank root too, the home directory is all that is left; the test needs HOME to be set.
  EXPECT_EQ(run(makeTool(nullptr, " "), {{"command", "pwd"}}), std::string(std::getenv("HOME")));
}

TEST_F(ShellToolTest, ReportsEveryChunkToTheJobBeforeItReturns) {
  const ShellTool tool = makeTool();
  auto reported = std::make_shared<Reported>();
  const kit_agent_tool::ToolCallResult result = background_tasks_test::await(
      main, tool.executeWithContext(contextFor(reported, std::nullopt),
                                    argumentsOf({{"command", "for i in 1 2 3; do echo line$i; done; echo e >&2"}})));
  // The answer trims each stream before joining, hence "line3e", while the job receives the raw
  // text with its final line breaks, as the checks below show.
  EXPECT_EQ(result.content, "line1\nline2\nline3e");
  EXPECT_FALSE(result.isError);
  EXPECT_FALSE(result.awaitingUserResponse);
  EXPECT_EQ(result.duration, std::nullopt);
  // No further waiting is done before the strings are read: everything must have been reported by
  // the time the call returns.
  std::lock_guard guard(reported->mutex);
  EXPECT_EQ(reported->standardOutput, "line1\nline2\nline3\n");
  EXPECT_EQ(reported->standardError, "e\n");
}

TEST_F(ShellToolTest, EndsAForegroundSleepAtItsBudget) {
  // The tool does have a registry, yet a plain sleep is not handed over when its budget runs out;
  // it ends with a timeout error, unlike the longer command in the next test.
  const ShellTool tool = makeTool(makeRegistry());
  // 1.9 seconds is a budget of 1.
  EXPECT_THAT(failure(tool, {{"command", "sleep 30"}, {"timeout", 1.9}}),
              ::testing::AllOf(::testing::StartsWith("Command '/usr/bin/bwrap --dev-bind / / "),
                               ::testing::EndsWith(" -- /bin/zsh -lc sleep 30' timed out after 1.0s")));
}

TEST_F(ShellToolTest, HandsACommandOverItsBudgetToTheRegistryWhereItRunsOn) {
  // Declared before the registry because the observer refers to it; locals go in reverse order, so
  // the log is destroyed after the registry pointer.
  background_tasks_test::EventLog events;
  const auto registry = makeRegistry();
  (void)background_tasks_test::await(
      main, registry->addObserver([&](const BackgroundTaskEvent& event) { events.add(event); }));
  const ShellTool tool = makeTool(registry);
  auto reported = std::make_shared<Reported>();
  // The budget of 1 second runs out in the middle of the 2-second sleep, so the call returns after
  // "start" and before "done".
  const std::string text =
      background_tasks_test::await(
          main,
          tool.executeWithContext(contextFor(reported, std::nullopt),
                                  argumentsOf({{"command", "echo start; sleep 2; echo done; exit 3"}, {"timeout", 1}})))
          .content;

  const std::vector<background_tasks::BackgroundTaskRecord> records =
      background_tasks_test::await(main, registry->records(conversation));
  // Ends the test if it fails, since taking the front of an empty list would be undefined.
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records.front();
  // Holds only while the rest of the sleep lasts, so nothing slow should be put between the call
  // and these checks.
  EXPECT_EQ(record.status, BackgroundTaskStatus::running);
  EXPECT_EQ(record.command, "echo start; sleep 2; echo done; exit 3");
  EXPECT_EQ(record.outputPath, (registry->tasksDirectory() / (record.id + ".log")).string());
  EXPECT_EQ(text, "Command is running in the background.\nBackground task ID: " + record.id +
                      "\nOutput file: " + record.outputPath +
                      "\nThe process keeps running; you will be notified when it completes.\nTo check interim "
                      "output, use read_file on the output file path.");
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_TRUE(kivo::test::signalProcess(record.processIdentifier, 0)) << "the process outlives the call";

  // Waits for the finish, which is the second event; the record fetched above is an earlier
  // snapshot and still says running.
  ASSERT_TRUE(events.waitForCount(2));
  const BackgroundTaskEvent ended = events.events().back();
  EXPECT_EQ(ended.kind, BackgroundTaskEvent::Kind::finished);
  // A non-zero exit status makes the task failed, not finished with success.
  EXPECT_EQ(ended.record.status, BackgroundTaskStatus::failed);
  EXPECT_EQ(ended.record.exitCode, 3);
  // The file also holds what was printed before the hand-off, so a reader gets the whole output
  // from it.
  EXPECT_EQ(contentsOf(record.outputPath), "start\ndone\n");
  std::lock_guard guard(reported->mutex);
  EXPECT_THAT(reported->standardOutput, ::testing::Not(::testing::HasSubstr("done")))
      << "output after the hand-off goes to the file only";
}

TEST_F(ShellToolTest, MovesACommandToTheBackgroundAtOnceWhenAsked) {
  const auto registry = makeRegistry();
  const ShellTool tool = makeTool(registry);
  // Asked for outright, even a plain sleep goes to the registry, and the call returns without
  // waiting for the command or the 600 seconds.
  const std::string text = run(tool, {{"command", "sleep 30"}, {"run_in_background", true}, {"timeout", 600}});
  EXPECT_THAT(text, ::testing::StartsWith("Command is running in the background.\nBackground task ID: "));
  const auto records = background_tasks_test::await(main, registry->allRecords());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().status, BackgroundTaskStatus::running);
  EXPECT_TRUE(background_tasks_test::await(main, registry->stop(records.front().id)));
  // Also keeps the test from leaving a sleeping process behind.
  EXPECT_TRUE(hasEnded(records.front().processIdentifier));
}

TEST_F(ShellToolTest, StoppingABackgroundTaskEndsItsWholeProcessTreeInTheSandbox) {
  const auto registry = makeRegistry();
  const ShellTool tool = makeTool(registry);
  // The shell tells the process id of a child of its own through a FIFO.
  const fs::path fifo = kivo::test::makeTempDirectory("fifo") / "pid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until there is a writer, and the writer is started
  // only afterwards. With this end already open, the shell's own open for writing does not block
  // either.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  (void)run(tool, {{"command", "sleep 300 & echo $! > " + fifo.string() + "; wait"}, {"run_in_background", true}});
  pollfd ready{reader, POLLIN, 0};
  // Needed because the descriptor does not block: a read before the shell has written would return
  // at once with nothing.
  ASSERT_EQ(::poll(&ready, 1, 30000), 1);  // a guard against a hang only
  char digits[32] = {};
  // Reads one byte less than the buffer holds, so the zeroed last byte ends the string for stoi.
  ASSERT_GT(::read(reader, digits, sizeof(digits) - 1), 0);
  ::close(reader);
  // The shell reports the id as it sees it, and the checks below use it on the host, so the test
  // relies on both sides sharing one set of process ids.
  const pid_t grandchild = static_cast<pid_t>(std::stoi(digits));

  const auto records = background_tasks_test::await(main, registry->allRecords());
  ASSERT_EQ(records.size(), 1u);
  // Must hold before the stop, or the later check that the process has ended would prove nothing.
  EXPECT_TRUE(kivo::test::signalProcess(grandchild, 0));
  EXPECT_TRUE(background_tasks_test::await(main, registry->stop(records.front().id)));
  // The sleep was started by the shell, not by the registry, so stopping only the recorded process
  // would leave it running.
  EXPECT_TRUE(hasEnded(grandchild));
  EXPECT_TRUE(hasEnded(records.front().processIdentifier));
}

TEST_F(ShellToolTest, CancellingTheCallEndsTheCommandBeforeAHandOff) {
  const ShellTool tool = makeTool(makeRegistry());
  auto reported = std::make_shared<Reported>();
  ToolExecutionContext context = contextFor(reported, std::nullopt);
  // The call is cancelled once the shell has told its process id.
  auto call = std::make_shared<platform::async::TaskHandle<kit_agent_tool::ToolCallResult>>();
  auto pid = std::make_shared<pid_t>(0);
  // Keeps the fixture's callback so that the replacement can still pass the text on to it.
  const ToolExecutionContext::OutputReporter report = context.reportOutput;
  // The handle is shared because the callback has to be built before the call is spawned; it is
  // filled in by the assignment below, before the main actor runs on.
  context.reportOutput = [report, call, pid](ToolExecutionOutputStream stream, std::string text) {
    // The first text is the shell's id and a line break, at which stoi stops; later texts leave
    // the stored id alone.
    if (*pid == 0) *pid = static_cast<pid_t>(std::stoi(text));
    call->cancel();
    return report(stream, std::move(text));
  };
  *call = platform::async::spawn(tool.executeWithContext(context, argumentsOf({{"command", "echo $$; sleep 300"}})));
  main.runUntilIdle();
  // Checked before asking for the result, as a task that is still running would have none to give.
  ASSERT_TRUE(call->isFinished());
  try {
    (void)call->result();
    ADD_FAILURE() << "no failure";
  } catch (const kit_shell::ShellError& error) {
    // The kind matters: a registry is at hand and the sleep is long, but the call must end as
    // cancelled, neither timed out nor handed over.
    EXPECT_EQ(error.kind(), kit_shell::ShellError::Kind::cancelled);
  }
  // Still 0 would mean that no output ever came, and the check after it would be pointless.
  ASSERT_GT(*pid, 0);
  EXPECT_TRUE(hasEnded(*pid));
}

TEST_F(ShellToolTest, EndsTheProcessWhenItMustGoToTheBackgroundAndThereIsNoRegistry) {
  const ShellTool tool = makeTool();
  const std::string reason =
      "Failed to execute 'run_command': Background execution is unavailable: no background task registry is "
      "configured.";
  // Collects the process id that the command prints first; the budget of 2 seconds leaves it time
  // to do so before the sleep runs over.
  auto reported = std::make_shared<Reported>();
  try {
    (void)background_tasks_test::await(
        main, tool.executeWithContext(contextFor(reported, std::nullopt),
                                      argumentsOf({{"command", "echo $$; sleep 30"}, {"timeout", 2}})));
    ADD_FAILURE() << "no failure";
  } catch (const kit_agent_tool::ToolExecutionError& error) {
    EXPECT_EQ(error.what(), reason);
  }
  std::string pid;
  {
    // Locked in a block of its own, so the mutex is free again before the checks that follow.
    std::lock_guard guard(reported->mutex);
    pid = reported->standardOutput;
  }
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(hasEnded(std::stoi(pid)));
  // Asking for the background at once must fail with the same message as running over the budget.
  EXPECT_EQ(failure(tool, {{"command", "sleep 30"}, {"run_in_background", true}}), reason);
}

TEST_F(ShellToolTest, DescribesItsCallsAndTheirRisk) {
  const ShellTool tool = makeTool();
  EXPECT_EQ(tool.name(), "run_command");
  EXPECT_EQ(tool.executionCapability(), kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  const Json schema = tool.inputSchema(kit_agent_tool::LanguagePreference::chinese);
  EXPECT_EQ(schema["required"], Json::array({"command"}));
  EXPECT_EQ(schema["properties"]["max_output_bytes"]["type"], "integer");

  // "echo " and 40 digits make 45 characters; the summary keeps the first 40, that is 35 of the
  // digits, and adds an ellipsis.
  const std::string long45 = "echo 1234567890123456789012345678901234567890";
  // A command that is absent or not a string is rated high, but a blank string is rated low.
  // Leaving the sandbox lifts even ls to high and asks for approval, whereas rm -f is high without
  // asking. The flags accept other types: "no" is false and 1 is true. With both flags set, the
  // summary mentions only the background.
  const struct {
    Json arguments;
    CommandRiskLevel risk;
    bool approval;
    std::string summary;
  } cases[] = {
      {Json::object(), CommandRiskLevel::high, false, "运行命令"},
      {{{"command", 3}}, CommandRiskLevel::high, false, "运行命令"},
      {{{"command", "  "}}, CommandRiskLevel::low, false, "运行   "},
      {{{"command", "ls -la"}}, CommandRiskLevel::low, false, "运行 ls -la"},
      {{{"command", "rm -f x"}}, CommandRiskLevel::high, false, "运行 rm -f x"},
      {{{"command", "ls"}, {"unsandboxed", true}}, CommandRiskLevel::high, true, "脱离沙箱运行 ls"},
      {{{"command", "ls"}, {"unsandboxed", "no"}}, CommandRiskLevel::low, false, "运行 ls"},
      {{{"command", "ls"}, {"run_in_background", 1}, {"unsandboxed", true}},
       CommandRiskLevel::high,
       true,
       "后台运行 ls"},
      {{{"command", long45}}, CommandRiskLevel::low, false, "运行 " + long45.substr(0, 40) + "…"},
  };
  // All three answers come from the same arguments without running anything, and a failed check
  // prints them to show which case it was.
  for (const auto& item : cases) {
    const ToolArgumentDictionary arguments = argumentsOf(item.arguments);
    EXPECT_EQ(tool.riskLevel(arguments), item.risk) << item.arguments.dump();
    EXPECT_EQ(tool.requiresApproval(arguments), item.approval) << item.arguments.dump();
    EXPECT_EQ(tool.displaySummary(arguments), item.summary) << item.arguments.dump();
  }
}

}  // namespace
}  // namespace kivo::built_in_command_tool
