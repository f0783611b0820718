/*
 * Runs one chat reply to its end on a main actor owned by the fixture and hands it back as plain
 * data. `run` passes the same token to the session's stream and to `collect`, which drains the
 * channel into a `Reply`. An exception thrown while reading is stored beside the events that came
 * before it, so a test has to check `failure` itself.
 */
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KitLocalLM/ChatSession.hpp"
#include "KitLocalLM/LocalTokenizer.hpp"
#include "KitLocalLM/ModelContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::kit_local_lm::testing {

// The events of one reply and how it ended.
struct Reply {
  std::vector<GenerationEvent> events;
  std::exception_ptr failure;

  std::string text() const {
    std::string joined;
    for (const auto& event : events) {
      if (const auto* piece = std::get_if<TextPiece>(&event)) joined += piece->text;
    }
    return joined;
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> found;
    for (const auto& event : events) {
      if (const auto* value = std::get_if<T>(&event)) found.push_back(*value);
    }
    return found;
  }
  GenerationInfo info() const {
    const auto infos = all<GenerationInfo>();
    // Non-fatal checks, because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(infos.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<GenerationInfo>(events.back())) << "the summary comes last";
    return infos.empty() ? GenerationInfo{} : infos.back();
  }
  std::string failureText() const {
    try {
      // Rethrowing is the only way to reach the message; an exception not derived from
      // std::exception passes through to the caller.
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }
};

// Reads the channel to its end; cancels `token` once `cancelAfter` events have arrived.
inline platform::async::Task<Reply> collect(platform::async::Channel<GenerationEvent> channel, CancelToken token = {},
                                            std::size_t cancelAfter = SIZE_MAX) {
  Reply reply;
  try {
    for (;;) {
      auto event = co_await channel.next();
      if (!event) break;
      reply.events.push_back(std::move(*event));
      // Equality makes this fire once: with `cancelAfter` 2 the second event cancels, and whatever
      // still arrives is read and kept.
      if (reply.events.size() == cancelAfter) token.cancel();
    }
  } catch (...) {
    reply.failure = std::current_exception();
  }
  co_return reply;
}

class LocalModelTest : public ::testing::Test {
 protected:
  std::shared_ptr<ModelContainer> load(const std::filesystem::path& directory, LoadOptions options = {2}) {
    return kivo::test::await(mainActor,
                             ModelContainer::load(directory, std::make_shared<LocalTokenizerLoader>(), options));
  }
  Reply run(ChatSession& session, std::vector<ChatMessage> messages, CancelToken token = {},
            std::size_t cancelAfter = SIZE_MAX) {
    return kivo::test::await(mainActor, collect(session.stream(std::move(messages), token), token, cancelAfter));
  }

  // Built before the test body and destroyed after it, so it outlives the body's sessions.
  platform::async::ScopedMainActor mainActor;
};

}  // namespace kivo::kit_local_lm::testing
