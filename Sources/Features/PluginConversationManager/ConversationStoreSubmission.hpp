#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "PluginConversationManager/ConversationStore.hpp"

namespace kivo::plugin_conversation_manager {

// A piece of store work that joins the store's queue at the moment it is submitted, not when some
// task later gets round to awaiting it. The store runs its queue one job at a time in order, so
// every write the conversation manager submits is applied in submission order: the newest rename
// or preference of a conversation is the one left on disk, whichever task awaits which result.
// A creation (`insert`) joins the store's next batch of creations instead: it is stored no later
// than the work submitted after it, and possibly ahead of work submitted between the batch's first
// creation and itself, which was submitted before the conversation existed and cannot concern it.
//
// Submit on the main actor. The result may be awaited once, from any task; nobody has to await it.
// Until the work has run, the main actor counts it as outstanding work (a test's run-until-idle
// waits for it).
template <class R>
class ConversationStoreSubmission {
  static_assert(!std::is_void_v<R>, "store work gives a value");

 public:
  template <class F>
  static ConversationStoreSubmission submit(std::shared_ptr<ConversationStore> store, F work) {
    auto state = std::make_shared<State>();
    const Finisher finish{state, begin()};
    auto executor = store->executor();
    executor->post([finish, store = std::move(store), work = std::move(work)]() mutable {
      std::optional<R> value;
      std::exception_ptr error;
      try {
        value.emplace(work(*store));
      } catch (...) {
        error = std::current_exception();
      }
      finish(std::move(value), error);
    });
    return ConversationStoreSubmission(std::move(state));
  }

  // The creation of one conversation, in the store's next batch of creations (group commit): true
  // once it is committed, or the batch's error.
  static ConversationStoreSubmission insert(const std::shared_ptr<ConversationStore>& store,
                                            NewConversation conversation) requires std::is_same_v<R, bool> {
    auto state = std::make_shared<State>();
    const Finisher finish{state, begin()};
    store->enqueueInsert(std::move(conversation), [finish](std::exception_ptr error) {
      finish(error ? std::nullopt : std::optional<R>(true), error);
    });
    return ConversationStoreSubmission(std::move(state));
  }

  // Awaitable: the work's value, or its error rethrown.
  auto result() const {
    return platform::async::withContinuation<R>([state = state_](platform::async::Continuation<R> continuation) {
      {
        std::lock_guard lock(state->mutex);
        if (!state->finished) {
          state->waiter.emplace(std::move(continuation));
          return;
        }
      }
      deliver(*state, continuation);
    });
  }

 private:
  struct State {
    std::mutex mutex;
    bool finished = false;
    std::optional<R> value;
    std::exception_ptr error;
    std::optional<platform::async::Continuation<R>> waiter;
  };

  static void deliver(State& state, const platform::async::Continuation<R>& continuation) {
    if (state.error) {
      continuation.resumeThrowing(state.error);
    } else {
      continuation.resume(std::move(*state.value));
    }
  }

  // Counts the work as the main actor's outstanding work until it has run.
  static platform::async::ExecutorPtr begin() {
    auto main = platform::async::MainActor::executor();
    main->beginExternalWork();
    return main;
  }

  // Records the outcome and resumes a waiting task, on the thread the work ran on.
  struct Finisher {
    std::shared_ptr<State> state;
    platform::async::ExecutorPtr main;

    void operator()(std::optional<R> value, std::exception_ptr error) const {
      std::optional<platform::async::Continuation<R>> waiter;
      {
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->value = std::move(value);
        state->error = error;
        waiter = std::move(state->waiter);
      }
      if (waiter) deliver(*state, *waiter);
      main->endExternalWork();
    }
  };

  explicit ConversationStoreSubmission(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

template <class F>
auto submitToStore(std::shared_ptr<ConversationStore> store, F work) {
  using R = std::invoke_result_t<F&, ConversationStore&>;
  return ConversationStoreSubmission<R>::submit(std::move(store), std::move(work));
}

inline ConversationStoreSubmission<bool> submitInsertToStore(const std::shared_ptr<ConversationStore>& store,
                                                             NewConversation conversation) {
  return ConversationStoreSubmission<bool>::insert(store, std::move(conversation));
}

}  // namespace kivo::plugin_conversation_manager
