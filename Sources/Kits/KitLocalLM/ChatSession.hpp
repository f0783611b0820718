#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLocalLM/CancelToken.hpp"
#include "KitLocalLM/ChatMessage.hpp"
#include "KitLocalLM/GenerateParameters.hpp"
#include "KitLocalLM/GenerationEvent.hpp"
#include "KitLocalLM/JSONValue.hpp"
#include "KitLocalLM/ModelContainer.hpp"
#include "Platform/Async/Channel.hpp"

namespace kivo::kit_local_lm {

// What a chat session is made with besides its model.
struct ChatSessionOptions {
  GenerateParameters parameters;
  InputProcessing processing;
  // A system message put before the history; none: system messages travel in the history.
  std::optional<std::string> instructions;
  // The tools offered, each {"type": "function", "function": {"name", "description",
  // "parameters"}}; none: no tools (and no tool-call parsing).
  std::optional<std::vector<JSONObject>> toolSpecs;
  // Further chat-template variables (e.g. "enable_thinking").
  std::optional<JSONObject> additionalContext;
};

// A conversation with one model that keeps its history and its key-value cache from call to call.
// Each `stream` call adds the messages it is given to the history, renders the whole history with
// the chat template, reuses the longest common token prefix of the cache (the rest of the cache is
// dropped), processes the remaining prompt tokens and generates one reply, which joins the history
// when it ends with "stop" or "length". A call that fails or is cancelled leaves the history as it
// was before the call (the cache keeps what it holds; the next call reuses what still matches).
//
// The session may be destroyed while it generates: the generation keeps what it needs.
class ChatSession {
 public:
  explicit ChatSession(std::shared_ptr<ModelContainer> container, ChatSessionOptions options = {});
  ~ChatSession();
  ChatSession(const ChatSession&) = delete;
  ChatSession& operator=(const ChatSession&) = delete;

  // Starts generating on the worker pool and returns at once. The channel receives the events in
  // order (TextPiece, ToolCall, RejectedToolCall, then GenerationInfo) and finishes after the
  // GenerationInfo, or with the failure (RuntimeFailure, TokenizerFailure or the template engine's
  // error) when one occurs; nothing is thrown here. The generation stops within one token once
  // `cancel` is set or the channel is finished by its reader, and then reports "cancelled". A call
  // made while the session still generates finishes its channel with RuntimeFailure. The generation
  // counts as outside work of the calling task's executor (a manual test executor waits for it).
  platform::async::Channel<GenerationEvent> stream(std::vector<ChatMessage> messages, CancelToken cancel = {});

  // The messages of the finished calls and their replies (instructions not included).
  std::vector<ChatMessage> history() const;
  // Tokens the key-value cache holds now.
  std::int64_t cachedTokenCount() const;
  bool isGenerating() const;

  const std::shared_ptr<ModelContainer>& container() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kivo::kit_local_lm
