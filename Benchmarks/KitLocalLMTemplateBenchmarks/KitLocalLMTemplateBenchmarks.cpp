// The chat-template engine on the Qwen3 template (with its tool section and reasoning handling)
// over a coding conversation of N messages: a system prompt, then rounds of a user prompt, an
// assistant answer calling a tool with JSON arguments, the tool's 400-character result and a
// closing answer; two tools offered.
// - RenderQwen3/N: one render of the parsed template (what every turn of a session pays).
// - ParseQwen3: parsing the template (once per loaded model).
//
// cmake --build --preset release --target KitLocalLMTemplateBenchmarks &&
//   build/release/Benchmarks/KitLocalLMTemplateBenchmarks/KitLocalLMTemplateBenchmarks
// (needs the oracle packages of Tests/KitLocalLMTemplateTests, installed by scripts/setup)

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateJson.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace kivo::kit_local_lm_template;

std::string qwen3Template() {
  std::ifstream in(std::string(KIVO_TEMPLATE_PACKAGES_DIR) + "/tokenizer-qwen3/models/tokenizer_config.json");
  if (!in) return {};
  return Json::parse(in).value("chat_template", std::string());
}

Json tools() {
  return Json::parse(R"([
    {"type": "function", "function": {"name": "read_file", "description": "Reads a file of the project",
      "parameters": {"type": "object", "properties": {"path": {"type": "string", "description": "Relative path"},
        "offset": {"type": "integer"}, "limit": {"type": "integer"}}, "required": ["path"]}}},
    {"type": "function", "function": {"name": "run_command", "description": "Runs a shell command",
      "parameters": {"type": "object", "properties": {"command": {"type": "string"},
        "timeout": {"type": "number"}}, "required": ["command"]}}}
  ])");
}

Json conversation(std::size_t count) {
  Json messages = Json::array();
  messages.push_back(
      {{"role", "system"}, {"content", "You are a careful coding agent. Prefer small, reviewed changes."}});
  std::size_t round = 0;
  while (messages.size() < count) {
    std::string id = "call_" + std::to_string(round);
    messages.push_back({{"role", "user"},
                        {"content", "Please look at src/module" + std::to_string(round) +
                                        ".cpp and tell me what the main loop does."}});
    if (messages.size() >= count) break;
    Json call = {{"id", id},
                 {"type", "function"},
                 {"function",
                  {{"name", "read_file"},
                   {"arguments", {{"path", "src/module" + std::to_string(round) + ".cpp"}, {"limit", 200}}}}}};
    messages.push_back(
        {{"role", "assistant"}, {"content", "Reading the file first."}, {"tool_calls", Json::array({call})}});
    if (messages.size() >= count) break;
    messages.push_back({{"role", "tool"}, {"tool_call_id", id}, {"content", std::string(400, 'x')}});
    if (messages.size() >= count) break;
    messages.push_back({{"role", "assistant"},
                        {"content",
                         "<think>\nThe loop reads events.\n</think>\n\nThe main loop polls events and "
                         "dispatches them to handlers until shutdown."}});
    ++round;
  }
  return messages;
}

void RenderQwen3(benchmark::State& state) {
  std::string source = qwen3Template();
  if (source.empty()) {
    state.SkipWithError("the Qwen3 tokenizer package is not installed (run scripts/setup)");
    return;
  }
  ChatTemplate compiled(source);
  Value messages = valueFromJson(conversation(static_cast<std::size_t>(state.range(0))));
  Value toolList = valueFromJson(tools());
  Value extra = valueFromJson(Json{{"eos_token", "<|im_end|>"}});
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string prompt = renderChatTemplate(compiled, messages, toolList, true, extra);
    bytes = prompt.size();
    benchmark::DoNotOptimize(prompt);
  }
  state.counters["prompt_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(RenderQwen3)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void ParseQwen3(benchmark::State& state) {
  std::string source = qwen3Template();
  if (source.empty()) {
    state.SkipWithError("the Qwen3 tokenizer package is not installed (run scripts/setup)");
    return;
  }
  for (auto _ : state) {
    ChatTemplate compiled(source);
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(ParseQwen3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
