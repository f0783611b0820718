/*
 * Checks how the lifecycle hook registry stores hooks and runs them at each point of a turn. Hooks
 * are coroutines, so a test spawns a run and then drives the scoped main actor until it is idle
 * before looking at results. Most hooks write their name to a local vector, and the order of that
 * vector is what the tests compare. Will-send hooks pass a context along a chain, while turn hooks
 * only receive one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderLifecycleHooks/TurnEndReason.hpp"

using namespace kivo::provider_lifecycle_hooks;
using kivo::kit_llm::LLMMessage;
using kivo::kit_llm::MessageRole;
using kivo::platform::async::Continuation;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::async::Task;
using kivo::platform::async::withContinuation;
using kivo::platform::foundation::UUID;

namespace {

// Members are built in this order and destroyed in reverse, so the main actor is in place before
// the registry exists and outlives it.
struct LifecycleHooksTest : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<DefaultLifecycleHooksProvider> registry = std::make_shared<DefaultLifecycleHooksProvider>();
  UUID conversation = UUID::random();

  // A hook that appends a system message with `text` at the front and notes that it ran.
  WillSendToLLMHook prepending(std::string text, std::vector<std::string>& ran) {
    // The text is copied into the closure but ran is held by reference, so the vector must outlive
    // every run that can call the hook. Because each hook inserts at the front, the last one to
    // run ends up first in the messages.
    return [text, &ran](WillSendToLLMContext context) -> Task<WillSendToLLMContext> {
      ran.push_back(text);
      context.messages.insert(context.messages.begin(), LLMMessage{.role = MessageRole::system, .content = text});
      co_return context;
    };
  }

  // Runs the chain to its end and returns the final context. The coroutine writes to a local
  // through a reference, so it has to finish within runUntilIdle. A hook that stays suspended
  // would leave the result empty.
  WillSendToLLMContext runWillSend(WillSendToLLMContext context) {
    std::optional<WillSendToLLMContext> result;
    spawn([&]() -> Task<void> { result = co_await registry->runWillSendToLLM(context); });
    main.runUntilIdle();
    // ASSERT_TRUE needs a function returning void, so a missing result is recorded here and a
    // default context is returned instead.
    EXPECT_TRUE(result.has_value());
    return result.value_or(WillSendToLLMContext{});
  }
};

std::vector<std::string> contents(const WillSendToLLMContext& context) {
  std::vector<std::string> texts;
  for (const auto& message : context.messages) texts.push_back(message.content);
  return texts;
}

}  // namespace

TEST_F(LifecycleHooksTest, WillSendHooksChainInRegistrationOrder) {
  const WillSendToLLMContext input{{LLMMessage{.content = "history"}}, conversation, 100};
  EXPECT_EQ(runWillSend(input), input) << "no hook: the context comes back unchanged";

  std::vector<std::string> ran;
  auto rules = registry->addWillSendToLLMHook(prepending("rules", ran));
  auto skills = registry->addWillSendToLLMHook(prepending("skills", ran));
  const auto output = runWillSend(input);
  EXPECT_EQ(ran, (std::vector<std::string>{"rules", "skills"}));
  // "rules" runs first and gives rules, history. "skills" then receives that list and puts itself
  // in front, giving skills, rules, history.
  EXPECT_EQ(contents(output), (std::vector<std::string>{"skills", "rules", "history"}));
  EXPECT_EQ(output.injectedContentTokenBudget, 100);
}

TEST_F(LifecycleHooksTest, HandlesRemoveOnceAndRevisionCountsEveryChange) {
  std::vector<std::string> ran;
  auto first = registry->addWillSendToLLMHook(prepending("first", ran));
  registry->addTurnStartedHook([](TurnLifecycleContext) -> Task<void> { co_return; });
  { auto released = registry->addWillSendToLLMHook(prepending("released", ran)); }
  // Three additions at two different points make 3. The handle released in the inner scope adds
  // nothing to the count.
  EXPECT_EQ(registry->revision(), 3);
  first->cancel();
  // The hook is already gone, so the second cancel leaves the revision at 4.
  first->cancel();
  EXPECT_EQ(registry->revision(), 4);
  EXPECT_FALSE(registry->hasDidReceiveLLMResponseHooks()) << "hooks of other points only";
  registry->addDidReceiveLLMResponseHook([](DidReceiveLLMResponseContext) -> Task<void> { co_return; });
  EXPECT_TRUE(registry->hasDidReceiveLLMResponseHooks());
  EXPECT_EQ(registry->revision(), 5);

  runWillSend({{}, conversation, std::nullopt});
  EXPECT_EQ(ran, std::vector<std::string>{"released"}) << "a released handle keeps its hook";

  auto again = registry->addWillSendToLLMHook(prepending("first", ran));
  // Drops the entry from the previous run so that only the next one is compared.
  ran.clear();
  runWillSend({{}, conversation, std::nullopt});
  EXPECT_EQ(ran, (std::vector<std::string>{"released", "first"})) << "re-registered hooks go to the end";
}

TEST_F(LifecycleHooksTest, RunsUseTheListAsItWasWhenTheyStarted) {
  std::vector<std::string> ran;
  // Filled when the blocking hook suspends. It lets the test hold a run halfway and change the
  // registry meanwhile.
  std::optional<Continuation<void>> gate;
  std::shared_ptr<LifecycleHookHandle> second;
  std::shared_ptr<LifecycleHookHandle> late;
  auto blocking = registry->addWillSendToLLMHook([&](WillSendToLLMContext context) -> Task<WillSendToLLMContext> {
    ran.push_back("blocking");
    co_await withContinuation<void>([&](Continuation<void> waiter) { gate = waiter; });
    co_return context;
  });
  second = registry->addWillSendToLLMHook(prepending("second", ran));

  spawn([&]() -> Task<void> {
    WillSendToLLMContext context{{}, conversation, std::nullopt};
    (void)co_await registry->runWillSendToLLM(std::move(context));
  });
  main.runUntilIdle();
  // The gate is dereferenced further down, so the test must stop here if the first hook never
  // suspended.
  ASSERT_TRUE(gate.has_value());
  // Both changes happen while the run waits inside its first hook. The run must still call
  // "second", though it is cancelled, and must not call "late".
  second->cancel();
  late = registry->addWillSendToLLMHook(prepending("late", ran));
  gate->resume();
  // The rest of the chain needs the executor driven again after the resume.
  main.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"blocking", "second"}));

  // This hook would suspend again in the next run, and runWillSend would then come back without a
  // result.
  blocking->cancel();
  ran.clear();
  runWillSend({{}, conversation, std::nullopt});
  EXPECT_EQ(ran, std::vector<std::string>{"late"});
}

TEST_F(LifecycleHooksTest, TurnPointsRunEveryHookInOrderWithTheirContext) {
  std::vector<std::string> ran;
  const UUID turn = UUID::random();
  for (const std::string name : {"a", "b"}) {
    // The name is captured by copy because the loop variable is gone by the time the hooks run.
    registry->addTurnStartedHook([&ran, name](TurnLifecycleContext context) -> Task<void> {
      ran.push_back("started " + name + (context.endReason ? " with reason" : ""));
      co_return;
    });
    registry->addTurnFinishedHook([&ran, name](TurnLifecycleContext context) -> Task<void> {
      // The reason is dereferenced unchecked, so a finished context in this test must carry one.
      // The started context carries none, which the other hook shows by adding no suffix.
      ran.push_back("finished " + name + " " + std::string(toString(*context.endReason)));
      co_return;
    });
  }
  spawn([&]() -> Task<void> {
    TurnLifecycleContext started{conversation, turn, std::nullopt};
    // Awaited before the finished run begins, so both started entries come before any finished
    // entry.
    co_await registry->runTurnStarted(std::move(started));
    TurnLifecycleContext finished{conversation, turn, TurnEndReason::cancelled};
    co_await registry->runTurnFinished(std::move(finished));
  });
  main.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"started a", "started b", "finished a cancelled", "finished b cancelled"}));
}

TEST(TurnEndReasonTest, ParsesExactlyTheFourRawTexts) {
  for (auto reason :
       {TurnEndReason::completed, TurnEndReason::failed, TurnEndReason::cancelled, TurnEndReason::suspended}) {
    // Text and value must convert back to each other. Parsing is case-sensitive, so "Completed" is
    // rejected.
    EXPECT_EQ(turnEndReasonFromString(toString(reason)), reason);
  }
  EXPECT_EQ(turnEndReasonFromString("Completed"), std::nullopt);
  EXPECT_EQ(turnEndReasonFromString("done"), std::nullopt);
}
