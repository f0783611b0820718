#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLM/GenerateParameters.hpp"
#include "KitLocalLM/GenerationEvent.hpp"

namespace kivo::kit_local_lm {

// Splits a reply, as it streams, into text and tool calls in the model family's format. Text that
// could be the start of a call marker is held back until it is clear; a call is reported when it
// is complete, as a ToolCall or, when it is not a sound call of an offered tool, as a
// RejectedToolCall. Without offered tools everything is text.
class ToolCallParser {
 public:
  static constexpr std::size_t kMaxCallBytes = 64 * 1024;
  static constexpr std::size_t kPreviewBytes = 256;

  ToolCallParser(ToolCallFormat format, const std::optional<std::vector<JSONObject>>& toolSpecs,
                 ToolCallRecovery recovery, ToolArgumentValidation validation);

  void feed(std::string_view text, std::vector<GenerationEvent>& events);
  // The reply ended: a call still open is rejected as incomplete, held text is let out.
  void finish(std::vector<GenerationEvent>& events);

 private:
  enum class State { start, text, call, skipping, wholeReply };
  enum class End { marker, balanced, endOfReply };
  struct Opening {
    std::string marker;
    End end;
    std::string closing;   // End::marker
    std::string bodySeed;  // what the body starts with (the "[" that ends "functools[")
  };

  void scanText(std::vector<GenerationEvent>& events, bool final);
  void scanCall(std::vector<GenerationEvent>& events);
  void closeCall(std::string body, std::vector<GenerationEvent>& events);
  void emitText(std::string text, std::vector<GenerationEvent>& events);
  void reject(RejectionReason reason, std::optional<std::string> name, std::optional<std::string> id,
              std::optional<std::string> detail, std::vector<GenerationEvent>& events);
  void acceptCallValue(const JSONValue& call, std::vector<GenerationEvent>& events);
  void acceptXMLCall(const std::string& body, std::vector<GenerationEvent>& events);
  void acceptGemmaCall(std::string_view body, std::vector<GenerationEvent>& events);
  void acceptGLMCall(std::string_view body, std::vector<GenerationEvent>& events);
  // A text value of the argument `key` of the tool `schema` describes, read as its declared type.
  static JSONValue typedArgument(const JSONObject* schema, const std::string& key, std::string_view raw);
  void finishWholeReply(std::vector<GenerationEvent>& events);
  // harmony: the messages' headers and bodies, split by channel and recipient.
  void feedHarmony(std::vector<GenerationEvent>& events);
  void startHarmonyMessage(std::string header);
  void deliverHarmony(std::string text, std::vector<GenerationEvent>& events);
  void endHarmonyMessage(bool endOfReply, std::vector<GenerationEvent>& events);
  void finishHarmony(std::vector<GenerationEvent>& events);
  const JSONObject* schemaOf(const std::string& name) const;
  // The schema of an offered tool `name`; none, with the call rejected, when the name is empty or
  // no tool of that name was offered.
  const JSONObject* offeredTool(const std::string& name, std::vector<GenerationEvent>& events);
  // A call of `name` with these arguments, or its rejection when they fail the check.
  void acceptArguments(const std::string& name, JSONObject arguments, std::vector<GenerationEvent>& events);
  std::optional<std::string> validate(const std::string& name, const JSONObject& arguments) const;

  ToolCallFormat format_;
  bool enabled_;
  ToolCallRecovery recovery_;
  ToolArgumentValidation validation_;
  std::vector<std::pair<std::string, JSONObject>> tools_;  // name, parameters schema
  std::vector<Opening> openings_;

  State state_ = State::start;
  std::string pending_;  // text not yet handed out, or the whole reply in State::wholeReply
  const Opening* opening_ = nullptr;
  std::string raw_;   // the open call as written, marker included
  std::string body_;  // the open call's body
  std::size_t rawBytes_ = 0;
  // Balanced scanning of a JSON body.
  std::size_t scanned_ = 0;  // bytes of body_ scanned
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool started_ = false;
  // harmony: whether a message's body is being read (else its header), and what the body is.
  enum class Channel { text, reasoning, call, skipped };
  bool inBody_ = false;
  Channel channel_ = Channel::text;
  std::string recipient_;
};

}  // namespace kivo::kit_local_lm
