#pragma once

// Small builders for the wire-format tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Provider/LLMToolSchemaProviding.hpp"
#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm::testing {

using nlohmann::json;

inline platform::foundation::ByteView bytes(std::string_view text) { return platform::foundation::asBytes(text); }

// Calls `read` with `block` as the stream's framer hands it over (cut from the stream it ends, in
// the framer's buffer, followed by its zero bytes), twice in a row, as a stream repeats its events'
// leading members. The view lasts until `read` returns.
template <typename Read>
void readFramedTwice(std::string_view block, Read read) {
  for (int repeat = 0; repeat < 2; ++repeat) {
    ServerSentEventFramer framer;
    const std::string stream = std::string(block) + "\n\n";
    std::string_view input = stream;
    const auto framed = framer.next(input);
    ASSERT_TRUE(framed) << block;
    read(*framed);
  }
}

inline LLMMessage message(MessageRole role, std::string content) {
  LLMMessage m;
  m.role = role;
  m.content = std::move(content);
  return m;
}

inline LLMMessage user(std::string content) { return message(MessageRole::user, std::move(content)); }
inline LLMMessage system(std::string content) { return message(MessageRole::system, std::move(content)); }

inline LLMMessage assistant(std::string content, std::vector<LLMToolCall> calls = {}) {
  LLMMessage m = message(MessageRole::assistant, std::move(content));
  if (!calls.empty()) m.toolCalls = std::move(calls);
  return m;
}

inline LLMToolCall call(std::string id, std::string name = "read_file", std::string arguments = "{}") {
  return LLMToolCall{std::move(id), std::move(name), std::move(arguments)};
}

inline LLMMessage toolResult(std::string id, std::string content) {
  LLMMessage m = message(MessageRole::tool, std::move(content));
  m.toolCallID = std::move(id);
  return m;
}

inline MessageImage image(std::string_view data, std::string mimeType = "image/png") {
  return MessageImage{platform::foundation::toBytes(data), std::move(mimeType)};
}

class FakeTool : public LLMToolSchemaProviding {
 public:
  FakeTool(std::string name, std::string description = "does things", json schema = json{{"type", "object"}})
      : name_(std::move(name)), description_(std::move(description)), schema_(std::move(schema)) {}
  std::string name() const override { return name_; }
  std::string toolDescription() const override { return description_; }
  json inputSchema() const override { return schema_; }

 private:
  std::string name_;
  std::string description_;
  json schema_;
};

inline LLMToolSchemaList tools(std::initializer_list<std::string> names) {
  LLMToolSchemaList list;
  for (const auto& name : names) list.push_back(std::make_shared<FakeTool>(name));
  return list;
}

// The "role" of every wire message, in order.
inline std::vector<std::string> roles(const json& messages) {
  std::vector<std::string> result;
  for (const auto& m : messages) result.push_back(m.at("role").get<std::string>());
  return result;
}

}  // namespace kivo::kit_llm::testing
