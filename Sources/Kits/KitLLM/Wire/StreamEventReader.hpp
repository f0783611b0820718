#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo::kit_llm {

// The members of one chat-completions stream event that its parser uses. Every text is absent when
// the member is missing or is not a text; views point into the reader (or the document) that made
// the event and stay valid until its next read.
struct ChatCompletionsEvent {
  struct ToolCallElement {  // an element of "tool_calls" that has a "function" object
    std::optional<std::string_view> id;
    std::optional<std::string_view> functionID;  // "function" → "id"
    std::optional<std::string_view> name;
    std::optional<std::string_view> arguments;
    std::optional<std::int64_t> index;  // an integer literal with a 64-bit value only
  };

  std::optional<std::string_view> errorMessage;  // "error" → "message"
  std::optional<std::string_view> id;
  std::optional<std::string_view> usageJSON;  // the "usage" object's JSON text, when it is an object
  bool hasDelta = false;                      // the first of "choices" (all objects) has a "delta" object
  std::optional<std::string_view> finishReason;
  std::optional<std::string_view> stopReason;  // "delta" → "stop_reason"
  std::optional<std::string_view> reasoningContent;
  std::optional<std::string_view> reasoning;
  std::optional<std::string_view> content;
  std::optional<std::string_view> refusal;
  bool hasToolCalls = false;  // "tool_calls" is a non-empty list of objects
  std::vector<ToolCallElement> toolCalls;
  bool lineFeed = false;  // the text holds an LF (as white space between its tokens)
};

// The members of one messages stream event that its parser uses, read as for ChatCompletionsEvent.
// Numbers are whole numbers that fit 64 bits (in any JSON form); others are absent.
struct MessagesEvent {
  std::optional<std::string_view> type;
  std::optional<std::string_view> errorMessage;      // "error" → "message"
  std::optional<std::string_view> errorType;         // "error" → "type"
  std::optional<std::string_view> messageID;         // "message" → "id"
  std::optional<std::string_view> messageUsageJSON;  // "message" → "usage", an object's JSON text
  std::optional<std::string_view> usageJSON;         // "usage", an object's JSON text
  std::optional<std::string_view> stopReason;
  std::optional<std::int64_t> index;
  // "delta" members.
  std::optional<std::string_view> deltaStopReason;
  std::optional<std::string_view> deltaThinkingDelta;
  std::optional<std::string_view> deltaThinking;
  std::optional<std::string_view> deltaText;
  std::optional<std::string_view> deltaTextDelta;
  std::optional<std::string_view> deltaPartialJson;
  bool deltaHasSignature = false;  // present with any value
  std::optional<std::string_view> deltaSignature;
  // "content_block" members.
  std::optional<std::string_view> blockType;
  std::optional<std::string_view> blockID;
  std::optional<std::string_view> blockName;
  std::optional<std::string_view> blockData;
  std::optional<std::string_view> blockText;
  bool lineFeed = false;  // the text holds an LF (as white space between its tokens)
};

// The members of one responses-format stream event that a text delta needs, read as for
// ChatCompletionsEvent.
struct ResponsesEvent {
  std::optional<std::string_view> type;
  std::optional<std::string_view> delta;
};

// Reads the JSON text of stream events in one pass, into the members above without building a
// document. A text is read here only when the full JSON parser would read it the same way: one
// object, every byte of it checked, no member the stream parsers use given twice or with a kind
// they do not expect in practice, no number it might read otherwise (an exponent, an integer past
// 18 digits). Anything else is left to the full parser (the read answers nothing), so the result
// never depends on which of the two read a text.
//
// One reader per thread, reused for every event: its buffers keep their memory, so a read
// allocates nothing once they have grown to the size of the events (texts past 64 KiB go to the
// full parser). A read ends the views of the read before. An event that begins with the same bytes
// as the last one of its format is read on from the end of the leading members they share, which
// vendors repeat in every event of a stream.
class StreamEventReader {
 public:
  StreamEventReader();
  ~StreamEventReader();
  StreamEventReader(const StreamEventReader&) = delete;
  StreamEventReader& operator=(const StreamEventReader&) = delete;

  static StreamEventReader& forThisThread();

  // `knownUTF8`: the caller has found `json` to be UTF-8 already (the stream parsers check the whole
  // event first), so it is not checked again. `inPlace`: besides, at least zeroBytesAfterText zero
  // bytes follow `json` where it stands (as they follow the end of a ServerSentEventFramer block), so
  // it is read there rather than copied first; the event's texts may then be views into `json`.
  const ChatCompletionsEvent* readChatCompletions(std::string_view json, bool knownUTF8 = false, bool inPlace = false);
  const MessagesEvent* readMessages(std::string_view json, bool knownUTF8 = false, bool inPlace = false);
  const ResponsesEvent* readResponses(std::string_view json);

  // The text of a messages text or reasoning delta in the one form vendors write nearly every event
  // of a stream in, `{"type":"content_block_delta","index":N,"delta":{"type":"text_delta","text":"…"}}`
  // (or "thinking_delta" and "thinking"), compact, read as readMessages(json, true, true) reads it:
  // UTF-8 already and followed by zeroBytesAfterText zero bytes. False, the event left to
  // readMessages, for a text that differs from that form in any byte or that readMessages leaves to
  // the full parser; where it answers, readMessages would answer the same text of the same kind.
  bool readMessagesTextDelta(std::string_view json, std::string_view& text, bool& reasoning);

  // True when the reader finds `json` to be one JSON object, checked as the full parser checks it;
  // false says nothing (the text is not one, or the reader leaves it to the full parser).
  bool readsAsJSONObject(std::string_view json);

  // Whether `text` is well-formed UTF-8, checked many bytes at a time.
  static bool isValidUTF8(std::string_view text) noexcept;

  // The kernel of the UTF-8 check past a text's ASCII start: the best one of the processor, chosen
  // once at first use ("icelake", "haswell", "westmere", "fallback"), or the one the environment
  // variable SIMDJSON_FORCE_IMPLEMENTATION names.
  static std::string_view kernelName();

  // The zero bytes an `inPlace` text is followed by.
  static constexpr std::size_t zeroBytesAfterText = 32;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kivo::kit_llm
