// A model's chat template from a downloaded model folder: parsed and rendered over a conversation
// with a system prompt, tool calls and a tool result, and a list of tools, under small limits. A
// template fails only with TemplateError, never runs past the limits and never writes more text
// than they allow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateJson.hpp"

namespace tpl = kivo::kit_local_lm_template;

namespace {

const tpl::Value& conversation() {
  static const tpl::Value context = tpl::valueFromJson(nlohmann::ordered_json::parse(R"({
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
  })"));
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  tpl::TemplateLimits limits;
  limits.maxOutputBytes = 64 * 1024;
  limits.maxLoopIterations = 20'000;
  limits.maxRangeLength = 1'000;
  limits.maxRecursionDepth = 64;
  limits.maxBuiltBytes = 1024 * 1024;
  tpl::RenderOptions options;
  options.limits = limits;
  options.now = std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));
  try {
    const tpl::ChatTemplate chatTemplate(source, limits);
    const std::string text = chatTemplate.render(conversation(), options);
    if (text.size() > limits.maxOutputBytes) std::abort();
  } catch (const tpl::TemplateError&) {
  }
  return 0;
}
