/*
 * Implements a chat session that keeps its model container and options in one shared state. A
 * stream call hands back a channel already finished with a RuntimeFailure, the queries report an
 * empty, idle session, and container returns a reference into that state.
 */
#include "KitLocalLM/ChatSession.hpp"

#include "KitLocalLM/RuntimeFailure.hpp"

namespace kivo::kit_local_lm {

struct ChatSession::State {
  std::shared_ptr<ModelContainer> container;
  ChatSessionOptions options;
};

ChatSession::ChatSession(std::shared_ptr<ModelContainer> container, ChatSessionOptions options)
    : state_(std::make_shared<State>(State{std::move(container), std::move(options)})) {}

ChatSession::~ChatSession() = default;

platform::async::Channel<GenerationEvent> ChatSession::stream(std::vector<ChatMessage>, CancelToken) {
  platform::async::Channel<GenerationEvent> channel;
  // The failure travels inside the channel, so the caller meets it there and not as an exception
  // thrown by this call.
  channel.finish(std::make_exception_ptr(RuntimeFailure("this build of the on-device runtime cannot generate yet")));
  return channel;
}

std::vector<ChatMessage> ChatSession::history() const { return {}; }
std::int64_t ChatSession::cachedTokenCount() const { return 0; }
bool ChatSession::isGenerating() const { return false; }
const std::shared_ptr<ModelContainer>& ChatSession::container() const { return state_->container; }

}  // namespace kivo::kit_local_lm
