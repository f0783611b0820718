/*
 * Runs a command or an executable as a coroutine and turns the child's end into a result, a
 * background handle or a thrown ShellError. The public forms differ in whether they go through a
 * shell, take handlers and allow a hand-off; they meet in runCommon, which wires buffers, decoders
 * and cancellation, then awaits runProcess. The watcher thread feeds the buffers through shared
 * pointers, and they are read here after the child's end was reported. whichBlocking goes around
 * the coroutines and waits on a future instead.
 */
#include "KitShell/ShellExecutor.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "KitShell/BoundedOutputBuffer.hpp"
#include "KitShell/ProcessLaunch.hpp"
#include "KitShell/StreamingUTF8Decoder.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_shell {
namespace {

namespace async = platform::async;
using platform::foundation::ByteView;

constexpr const char* whichExecutable = "/usr/bin/which";

struct Handlers {
  ShellTextHandler onStdout;
  ShellTextHandler onStderr;
  ShellDataHandler onStdoutData;
  ShellDataHandler onStderrData;
};

// Per stream and chunk: the raw handler, the bounded tail, then the decoded text to the text handler.
detail::ChunkHandler composeChunkHandler(std::shared_ptr<BoundedOutputBuffer> buffer,
                                         std::shared_ptr<StreamingUTF8Decoder> decoder, ShellDataHandler onData,
                                         ShellTextHandler onText) {
  // Without a decoder the handlers are not looked at: this is the form for runs that passed none,
  // which just collect the output.
  if (!decoder) return [buffer](ByteView chunk) { buffer->append(chunk); };
  return [buffer, decoder, onData = std::move(onData), onText = std::move(onText)](ByteView chunk) {
    if (onData) onData(chunk);
    buffer->append(chunk);
    // A chunk may yield no text yet; what the decoder still holds at the end is delivered by the
    // flush in runCommon.
    if (auto text = decoder->feed(chunk); text && onText) onText(*text);
  };
}

// For error messages, not for running again: arguments are joined by spaces without quotes, so
// "-c" and "echo hi" after /bin/sh read "/bin/sh -c echo hi".
std::string commandText(const std::string& executable, const std::vector<std::string>& arguments) {
  std::string text = executable;
  for (const auto& argument : arguments) text += " " + argument;
  return text;
}

// Launches the child and waits for the first of its exit, a launch failure or its hand-off.
async::Task<detail::ProcessResult> runProcess(std::string executable, std::vector<std::string> arguments,
                                              ShellOptions options, detail::ChunkHandler stdoutHandler,
                                              detail::ChunkHandler stderrHandler, bool allowBackgroundHandoff,
                                              std::shared_ptr<detail::ProcessExecutionStateStore> store) {
  auto executor = async::currentExecutor();
  // Captures by reference, which holds because the parameters and the awaiter live in this
  // coroutine's frame until it resumes. The handlers are moved out, so the body can run just once.
  auto body = [&](async::Continuation<detail::ProcessResult> continuation) {
    // Counted as outside work so that a test's manual executor waits for the child.
    executor->beginExternalWork();
    detail::ProcessCompletion completion = [continuation, executor](auto outcome) {
      if (auto* result = std::get_if<detail::ProcessResult>(&outcome)) {
        continuation.resume(std::move(*result));
      } else {
        continuation.resumeThrowing(std::get<ShellError>(std::move(outcome)));
      }
      // Matches the beginExternalWork above and comes after the resume, so the executor does not
      // count as idle before the continuation was handed its outcome.
      executor->endExternalWork();
    };
    auto state =
        std::make_shared<detail::ProcessExecutionState>(std::move(completion), allowBackgroundHandoff, options);
    {
      // Stored before the check below. A cancellation that arrived while the store was empty found
      // nothing to cancel, and the check picks it up.
      std::lock_guard guard(store->lock);
      store->state = state;
    }
    if (async::isCancelled()) state->cancel();
    // Called even after a cancellation: the launch is then refused and finished at once, which is
    // what resumes the continuation.
    detail::startProcess(state, executable, arguments, options, std::move(stdoutHandler), std::move(stderrHandler));
  };
  auto awaiter = async::withContinuation<detail::ProcessResult>(std::move(body));
  co_return co_await awaiter;
}

async::Task<ShellExecutionOutcome> runCommon(std::string executable, std::vector<std::string> arguments,
                                             ShellOptions options, std::optional<Handlers> handlers,
                                             bool allowBackgroundHandoff) {
  const auto started = std::chrono::steady_clock::now();
  auto stdoutBuffer = std::make_shared<BoundedOutputBuffer>(options.maxOutputBytes);
  auto stderrBuffer = std::make_shared<BoundedOutputBuffer>(options.maxOutputBytes);
  std::shared_ptr<StreamingUTF8Decoder> stdoutDecoder;
  std::shared_ptr<StreamingUTF8Decoder> stderrDecoder;
  // No handlers at all means no decoding. A present set with empty members still decodes. The
  // empty set created here keeps the accesses below valid.
  if (!handlers)
    handlers.emplace();
  else {
    stdoutDecoder = std::make_shared<StreamingUTF8Decoder>();
    stderrDecoder = std::make_shared<StreamingUTF8Decoder>();
  }
  auto stdoutHandler = composeChunkHandler(stdoutBuffer, stdoutDecoder, handlers->onStdoutData, handlers->onStdout);
  auto stderrHandler = composeChunkHandler(stderrBuffer, stderrDecoder, handlers->onStderrData, handlers->onStderr);
  auto store = std::make_shared<detail::ProcessExecutionStateStore>();

  // Owns the store, not the state, because the state does not exist until runProcess reaches its
  // body.
  auto onCancel = [store] {
    if (auto state = store->current()) state->cancel();
  };
  async::CancellationRegistration registration(std::move(onCancel));
  auto launch = runProcess(executable, arguments, options, std::move(stdoutHandler), std::move(stderrHandler),
                           allowBackgroundHandoff, store);
  detail::ProcessResult result = co_await std::move(launch);
  // From here on a cancellation can no longer reach the state, so it cannot signal the group of a
  // child that has ended or was handed off.
  registration.reset();

  // Must come before the time-out check, since a hand-off result also has timedOut set. The
  // decoders are not flushed, because the watcher still feeds them; it shares the buffers and
  // keeps them alive after this return.
  if (result.backgroundHandle) co_return std::move(*result.backgroundHandle);
  if (stdoutDecoder) {
    if (auto text = stdoutDecoder->flush(); text && handlers->onStdout) handlers->onStdout(*text);
    if (auto text = stderrDecoder->flush(); text && handlers->onStderr) handlers->onStderr(*text);
  }
  const std::string command = commandText(executable, arguments);
  // Checked before wasCancelled, because a time-out sets both flags and would otherwise be
  // reported as a cancellation.
  if (result.timedOut) throw ShellError::timeout(command, options.timeout.value_or(0));
  if (result.wasCancelled) throw ShellError::cancelled(command);

  // The duration runs from before the launch to this point, so it includes the draining of the
  // output.
  ShellResult shellResult{
      result.exitCode,
      platform::unicode::trimWhitespaceAndNewlines(stdoutBuffer->text()),
      platform::unicode::trimWhitespaceAndNewlines(stderrBuffer->text()),
      stdoutBuffer->truncated(),
      stderrBuffer->truncated(),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
  };
  // The error carries the same trimmed and size-limited text that the result would have had.
  if (options.throwsOnError && shellResult.exitCode != 0) {
    throw ShellError::commandFailed(shellResult.exitCode, shellResult.standardOutput, shellResult.standardError);
  }
  co_return shellResult;
}

// The forms without a hand-off never background, so their outcome is always a result.
async::Task<ShellResult> completedResult(std::string executable, std::vector<std::string> arguments,
                                         ShellOptions options, std::optional<Handlers> handlers) {
  // The final false rules out the hand-off, which is what makes the std::get below sure to find a
  // ShellResult.
  auto run = runCommon(std::move(executable), std::move(arguments), std::move(options), std::move(handlers), false);
  ShellExecutionOutcome outcome = co_await std::move(run);
  co_return std::get<ShellResult>(std::move(outcome));
}

ShellOptions lookupOptions() {
  ShellOptions options = ShellOptions::default_();
  // A non-zero exit of the lookup means that the name was not found, which is an answer and not an
  // error.
  options.throwsOnError = false;
  return options;
}

}  // namespace

async::Task<ShellResult> ShellExecutor::run(std::string command, ShellOptions options) {
  // Copied out first, because `options` is moved into the call below.
  std::string shell = options.shellExecutable;
  std::vector<std::string> arguments{"-c", std::move(command)};
  return completedResult(std::move(shell), std::move(arguments), std::move(options), std::nullopt);
}

async::Task<ShellResult> ShellExecutor::run(std::string command, ShellOptions options, ShellTextHandler onStdout,
                                            ShellTextHandler onStderr, ShellDataHandler onStdoutData,
                                            ShellDataHandler onStderrData) {
  std::string shell = options.shellExecutable;
  std::vector<std::string> arguments{"-c", std::move(command)};
  // Passing a set of handlers, even one with empty members, selects the decoding path in
  // runCommon.
  Handlers handlers{std::move(onStdout), std::move(onStderr), std::move(onStdoutData), std::move(onStderrData)};
  return completedResult(std::move(shell), std::move(arguments), std::move(options), std::move(handlers));
}

async::Task<ShellExecutionOutcome> ShellExecutor::runAllowingBackground(std::string command, ShellOptions options,
                                                                        ShellTextHandler onStdout,
                                                                        ShellTextHandler onStderr,
                                                                        ShellDataHandler onStdoutData,
                                                                        ShellDataHandler onStderrData) {
  std::string shell = options.shellExecutable;
  std::vector<std::string> arguments{"-c", std::move(command)};
  Handlers handlers{std::move(onStdout), std::move(onStderr), std::move(onStdoutData), std::move(onStderrData)};
  // True lets a time-out or the immediate hand-off option end the wait with a background handle
  // instead of a result.
  return runCommon(std::move(shell), std::move(arguments), std::move(options), std::move(handlers), true);
}

// Without a shell, each argument reaches the program as it is: no quoting, expansion or splitting
// takes place.
async::Task<ShellResult> ShellExecutor::execute(std::string executable, std::vector<std::string> arguments,
                                                ShellOptions options) {
  return completedResult(std::move(executable), std::move(arguments), std::move(options), std::nullopt);
}

async::Task<ShellResult> ShellExecutor::execute(std::string executable, std::vector<std::string> arguments,
                                                ShellOptions options, ShellTextHandler onStdout,
                                                ShellTextHandler onStderr, ShellDataHandler onStdoutData,
                                                ShellDataHandler onStderrData) {
  Handlers handlers{std::move(onStdout), std::move(onStderr), std::move(onStdoutData), std::move(onStderrData)};
  return completedResult(std::move(executable), std::move(arguments), std::move(options), std::move(handlers));
}

// The outcome holds a ShellResult or a background handle, and the caller has to look which;
// failures are thrown.
async::Task<ShellExecutionOutcome> ShellExecutor::executeAllowingBackground(
    std::string executable, std::vector<std::string> arguments, ShellOptions options, ShellTextHandler onStdout,
    ShellTextHandler onStderr, ShellDataHandler onStdoutData, ShellDataHandler onStderrData) {
  Handlers handlers{std::move(onStdout), std::move(onStderr), std::move(onStdoutData), std::move(onStderrData)};
  return runCommon(std::move(executable), std::move(arguments), std::move(options), std::move(handlers), true);
}

async::Task<std::optional<std::string>> ShellExecutor::which(std::string name) {
  std::vector<std::string> arguments{std::move(name)};
  try {
    auto lookup = execute(whichExecutable, std::move(arguments), lookupOptions());
    ShellResult result = co_await std::move(lookup);
    if (result.exitCode == 0) co_return result.standardOutput;
  } catch (...) {
  }
  co_return std::nullopt;
}

// Blocks the calling thread until the lookup has ended, for callers that cannot await. The
// completion fills the promise, which allows one value; that holds because the state gives up its
// completion on first use.
std::optional<std::string> ShellExecutor::whichBlocking(std::string name) {
  const ShellOptions options = lookupOptions();
  auto output = std::make_shared<BoundedOutputBuffer>(options.maxOutputBytes);
  // Shared with the completion, which runs on the watcher thread, or on this one when the launch
  // fails.
  auto answer = std::make_shared<std::promise<std::variant<detail::ProcessResult, ShellError>>>();
  auto ended = answer->get_future();
  auto state = std::make_shared<detail::ProcessExecutionState>(
      [answer](std::variant<detail::ProcessResult, ShellError> outcome) { answer->set_value(std::move(outcome)); },
      false, options);
  // Standard error is thrown away but still read, so the child cannot stall on a full pipe.
  detail::startProcess(
      state, whichExecutable, {std::move(name)}, options, [output](ByteView chunk) { output->append(chunk); },
      [](ByteView) {});
  // Once this returns, the watcher has drained the output, so the buffer can be read below without
  // a race.
  const auto outcome = ended.get();
  const auto* result = std::get_if<detail::ProcessResult>(&outcome);
  if (result == nullptr || result->exitCode != 0) return std::nullopt;
  return platform::unicode::trimWhitespaceAndNewlines(output->text());
}

}  // namespace kivo::kit_shell
