#pragma once

// What the chat-template harness renders every input with: a conversation with a system prompt,
// tool calls and a tool result, a list of tools, small limits and a fixed clock. The differential
// run (differential/chat_template.py) renders the same inputs with the same context and clock.

#include <chrono>
#include <string_view>

#include "KitLocalLMTemplate/ChatTemplate.hpp"

namespace kivo::fuzz {

inline constexpr std::string_view chatTemplateContextJson = R"({
    "messages": [
      {"role": "system", "content": "You are helpful."},
      {"role": "user", "content": [{"type": "text", "text": "Read notes.txt"}, {"type": "image"}]},
      {"role": "assistant", "content": "", "reasoning_content": "Reading it.",
       "tool_calls": [{"id": "call_1", "type": "function",
                       "function": {"name": "read_file", "arguments": {"path": "notes.txt", "limit": 20}}}]},
      {"role": "tool", "tool_call_id": "call_1", "name": "read_file", "content": "line 1\nline 2"},
      {"role": "assistant", "content": "It has two lines."},
      {"role": "user", "content": "Thanks"}
    ],
    "tools": [{"type": "function", "function": {"name": "read_file", "description": "Reads a file",
               "parameters": {"type": "object", "properties": {"path": {"type": "string"}},
                              "required": ["path"]}}}],
    "add_generation_prompt": true,
    "enable_thinking": false,
    "bos_token": "<s>",
    "eos_token": "</s>"
  })";

inline constexpr long long chatTemplateNowSeconds = 1'780'000'000;

inline kivo::kit_local_lm_template::RenderOptions chatTemplateRenderOptions() {
  kivo::kit_local_lm_template::TemplateLimits limits;
  limits.maxOutputBytes = 64 * 1024;
  limits.maxLoopIterations = 20'000;
  limits.maxRangeLength = 1'000;
  limits.maxRecursionDepth = 64;
  limits.maxBuiltBytes = 1024 * 1024;
  kivo::kit_local_lm_template::RenderOptions options;
  options.limits = limits;
  options.now = std::chrono::system_clock::time_point(std::chrono::seconds(chatTemplateNowSeconds));
  return options;
}

}  // namespace kivo::fuzz
