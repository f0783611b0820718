// The real chat templates of five model families, rendered through renderChatTemplate over
// conversations with system prompts, several turns, tool calls and tool results, against both
// reference engines.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateJson.hpp"
#include "KitLocalLMTemplateTests/TemplateOracle.hpp"

namespace kivo::kit_local_lm_template::test {
namespace {

using Json = nlohmann::ordered_json;

const Json weatherTools = Json::parse(R"([
  {"type": "function", "function": {"name": "get_weather", "description": "Current weather of a city",
    "parameters": {"type": "object", "properties": {"city": {"type": "string", "description": "City name"},
      "unit": {"type": "string", "enum": ["celsius", "fahrenheit"]}}, "required": ["city"]}}},
  {"type": "function", "function": {"name": "read_file", "description": "Reads a file ✓",
    "parameters": {"type": "object", "properties": {"path": {"type": "string"}}, "required": ["path"]}}}
])");

struct Conversation {
  std::string name;
  Json messages;
  bool withTools = false;
  bool addGenerationPrompt = true;
  Json extra = Json::object();
};

std::vector<Conversation> conversations() {
  return {
      {"one user turn", Json::parse(R"([{"role": "user", "content": "Hello there"}])")},
      {"system and several turns", Json::parse(R"([{"role": "system", "content": "You are terse.\nAnswer in one line."},
                       {"role": "user", "content": "What is 2+2?"},
                       {"role": "assistant", "content": "4"},
                       {"role": "user", "content": "  And 3+3?  "}])"),
       false, false},
      {"tool call and result", Json::parse(R"([{"role": "system", "content": "Use tools."},
                       {"role": "user", "content": "Weather in Paris?"},
                       {"role": "assistant", "content": "",
                        "tool_calls": [{"id": "call_1", "type": "function",
                                        "function": {"name": "get_weather", "arguments": {"city": "Paris", "unit": "celsius"}}}]},
                       {"role": "tool", "tool_call_id": "call_1", "name": "get_weather", "content": "{\"temp\": 21}"},
                       {"role": "assistant", "content": "It is 21 °C in Paris."},
                       {"role": "user", "content": "Thanks"}])"),
       true},
      {"two calls with two results", Json::parse(R"([{"role": "user", "content": "Paris and Rome?"},
                       {"role": "assistant", "content": "Checking both.",
                        "tool_calls": [{"id": "a", "type": "function", "function": {"name": "get_weather", "arguments": {"city": "Paris"}}},
                                       {"id": "b", "type": "function", "function": {"name": "get_weather", "arguments": {"city": "Rome"}}}]},
                       {"role": "tool", "tool_call_id": "a", "content": "sunny"},
                       {"role": "tool", "tool_call_id": "b", "content": "rain"}])"),
       true},
      {"reasoning kept for the last turn", Json::parse(R"([{"role": "user", "content": "Think first"},
                       {"role": "assistant", "content": "<think>\nLet me see.\n</think>\n\nDone."},
                       {"role": "user", "content": "Again"},
                       {"role": "assistant", "content": "Second", "reasoning_content": "Pondering\n"}])"),
       false, false},
      {"thinking switched off", Json::parse(R"([{"role": "user", "content": "Quick answer"}])"), false, true,
       Json{{"enable_thinking", false}}},
  };
}

std::vector<TemplateCase> chatCases(const std::string& package, const std::vector<Conversation>& list) {
  auto config = tokenizerConfigFromPackage(package);
  std::string source = config.value("chat_template", std::string());
  std::vector<TemplateCase> cases;
  for (const auto& c : list) {
    Json context = c.extra;
    for (const char* token : {"bos_token", "eos_token", "pad_token", "unk_token"}) {
      if (config.contains(token) && config[token].is_string()) context[token] = config[token];
    }
    context["messages"] = c.messages;
    context["tools"] = c.withTools ? weatherTools : Json();
    context["documents"] = Json();
    context["add_generation_prompt"] = c.addGenerationPrompt;
    cases.push_back({package + ": " + c.name, source, context, std::nullopt, true});
  }
  return cases;
}

// Gemma's template refuses tool roles and a conversation that does not alternate.
std::vector<Conversation> alternatingConversations() {
  std::vector<Conversation> kept;
  for (auto& c : conversations()) {
    if (!c.withTools) kept.push_back(c);
  }
  return kept;
}

TEST(ChatTemplateOracle, Qwen3MatchesBothEngines) {
  auto cases = chatCases("tokenizer-qwen3", conversations());
  ASSERT_FALSE(cases.front().source.empty());
  expectSameAsOracle(Oracle::Jinja2, cases);
  expectSameAsOracle(Oracle::HuggingFaceJinja, cases);
}

TEST(ChatTemplateOracle, Llama31MatchesBothEngines) {
  auto cases = chatCases("tokenizer-llama3_1", conversations());
  ASSERT_FALSE(cases.front().source.empty());
  expectSameAsOracle(Oracle::Jinja2, cases);
  expectSameAsOracle(Oracle::HuggingFaceJinja, cases);
}

TEST(ChatTemplateOracle, Gemma3MatchesBothEnginesAndRefusesToolTurns) {
  auto cases = chatCases("tokenizer-gemma3", alternatingConversations());
  ASSERT_FALSE(cases.front().source.empty());
  expectSameAsOracle(Oracle::Jinja2, cases);
  expectSameAsOracle(Oracle::HuggingFaceJinja, cases);
  auto refused = chatCases("tokenizer-gemma3", {conversations()[2]});
  refused[0].mustRender = false;
  expectSameAsOracle(Oracle::Jinja2, refused, /*sameErrors=*/true);
}

TEST(ChatTemplateOracle, ToolCallingTemplateMatchesJinja2) {
  // A template of our own with what tool-calling templates use beyond the three above: a dated
  // header through strftime_now, tools as indented JSON and through a recursive macro, JSON tool
  // calls, mapping tool results, tools placed in the first user turn, and refusals.
  std::ifstream in(std::string(KIVO_TEMPLATE_FIXTURES_DIR) + "/tool-calling.jinja");
  std::stringstream source;
  source << in.rdbuf();
  std::vector<TemplateCase> cases;
  auto add = [&](std::string name, Json messages, bool withTools, Json extra, bool mustRender) {
    extra["bos_token"] = "<|begin|>";
    extra["messages"] = std::move(messages);
    extra["tools"] = withTools ? weatherTools : Json();
    extra["add_generation_prompt"] = true;
    cases.push_back({std::move(name), source.str(), std::move(extra), 1'721'980'800, mustRender});
  };
  for (const auto& c : conversations()) add(c.name, c.messages, c.withTools, c.extra, true);
  add("tools in the first user turn", conversations()[2].messages, true, Json{{"tools_in_user_message", true}}, true);
  add("mapping tool result",
      Json::parse(
          R"([{"role": "user", "content": "x"}, {"role": "ipython", "content": {"ok": true, "rows": [1, 2]}}])"),
      false, Json::object(), true);
  add("three calls are refused",
      Json::parse(R"([{"role": "assistant", "content": "", "tool_calls": [{"name": "a", "arguments": "{}"},
                     {"name": "b", "arguments": "{}"}, {"name": "c", "arguments": "{}"}]}])"),
      true, Json::object(), false);
  add("unknown role is refused", Json::parse(R"([{"role": "robot", "content": "x"}])"), false, Json::object(), false);
  expectSameAsOracle(Oracle::Jinja2, cases, /*sameErrors=*/true);
}

TEST(ChatTemplateOracle, GLM47MatchesBothEngines) {
  // GLM 4.7 Flash's template as its checkpoint ships it: tools as JSON lines, calls as
  // <tool_call>name<arg_key>…</arg_key><arg_value>…</arg_value></tool_call>, reasoning kept after
  // the last user turn (or always, with clear_thinking false) and split from a content that holds
  // </think>, a generation prompt that opens <think> unless thinking is switched off.
  std::ifstream in(std::string(KIVO_TEMPLATE_FIXTURES_DIR) + "/glm-4.7.jinja");
  std::stringstream source;
  source << in.rdbuf();
  ASSERT_FALSE(source.str().empty());
  auto list = conversations();
  list.push_back({"reasoning kept throughout", list[4].messages, false, true, Json{{"clear_thinking", false}}});
  list.push_back({"non-text argument and list content",
                  Json::parse(R"([{"role": "user", "content": [{"type": "text", "text": "Read "}, "it"]},
                       {"role": "assistant", "content": "Reading.</think>",
                        "tool_calls": [{"function": {"name": "read_file", "arguments": {"path": "a ✓", "limit": 5,
                                                                                       "opts": {"raw": true}}}}]},
                       {"role": "tool", "content": [{"output": "line 1"}, "line 2"]}])"),
                  true});
  std::vector<TemplateCase> cases;
  for (const auto& c : list) {
    Json context = c.extra;
    context["messages"] = c.messages;
    context["tools"] = c.withTools ? weatherTools : Json();
    context["add_generation_prompt"] = c.addGenerationPrompt;
    cases.push_back({c.name, source.str(), context, std::nullopt, true});
  }
  expectSameAsOracle(Oracle::Jinja2, cases);
  expectSameAsOracle(Oracle::HuggingFaceJinja, cases);
}

TEST(ChatTemplateOracle, ChannelTemplateMatchesJinja2) {
  // A template of our own in the channel form of gpt_oss's: what its templates use beyond the
  // others (a namespace carried across the loop, the rest of the conversation sliced by
  // loop.index, membership tests on messages, .items() of a mapping, a macro's result kept by set,
  // type tests of a list).
  std::ifstream in(std::string(KIVO_TEMPLATE_FIXTURES_DIR) + "/channels.jinja");
  std::stringstream source;
  source << in.rdbuf();
  const Json tools = Json::parse(R"([
    {"type": "function", "function": {"name": "get_weather", "description": "Current weather of a city",
      "parameters": {"type": "object", "properties": {"city": {"type": "string", "description": "City name"},
        "unit": {"type": "string", "enum": ["celsius", "fahrenheit"], "default": "celsius"},
        "days": {"type": "array", "items": {"type": "integer"}}, "at": {"type": ["string", "null"]},
        "where": {"type": "object", "properties": {"lat": {"type": "number"}}, "required": ["lat"]}},
        "required": ["city"]}}},
    {"type": "function", "function": {"name": "ping", "description": "Pings"}}
  ])");
  std::vector<TemplateCase> cases;
  auto add = [&](std::string name, Json messages, bool withTools, bool generationPrompt, bool mustRender) {
    Json context;
    context["messages"] = std::move(messages);
    context["tools"] = withTools ? tools : Json();
    context["add_generation_prompt"] = generationPrompt;
    cases.push_back({std::move(name), source.str(), std::move(context), 1'721'980'800, mustRender});
  };
  for (const auto& c : conversations()) add(c.name, c.messages, c.withTools, c.addGenerationPrompt, true);
  add("a call whose analysis stays",
      Json::parse(R"([{"role": "user", "content": "Weather?"},
                      {"role": "assistant", "content": "Need the tool.",
                       "tool_calls": [{"function": {"name": "get_weather", "arguments": {"city": "Oslo"}}}]},
                      {"role": "tool", "content": "{\"temp\": 3}"}])"),
      true, true, true);
  add("the last answer ends the reply", Json::parse(R"([{"role": "user", "content": "Hi"},
                                                        {"role": "assistant", "content": "Hello"}])"),
      false, false, true);
  add("a result without a call is refused", Json::parse(R"([{"role": "tool", "content": "x"}])"), false, true, false);
  add("markers in the content are refused",
      Json::parse(R"([{"role": "assistant", "content": "<|channel|>final<|message|>x"}])"), false, true, false);
  expectSameAsOracle(Oracle::Jinja2, cases, /*sameErrors=*/true);
}

TEST(ChatTemplateOracle, Qwen2VLPlacesImagesAsTheSessionWritesThem) {
  // Qwen2-VL's template as its checkpoint ships it, over messages whose content is a list of parts
  // as a chat session writes a message with images (the images, then the text): one placeholder
  // per image, counted across turns when add_vision_id asks for their numbers.
  std::ifstream in(std::string(KIVO_TEMPLATE_FIXTURES_DIR) + "/qwen2-vl.jinja");
  std::stringstream source;
  source << in.rdbuf();
  ASSERT_FALSE(source.str().empty());
  const auto withImages = Json::parse(R"([{"role": "user", "content": [{"type": "image"}, {"type": "image"},
                                              {"type": "text", "text": "Which is larger?"}]},
                       {"role": "assistant", "content": "The second."},
                       {"role": "user", "content": [{"type": "image"}, {"type": "text", "text": "And this?"}]}])");
  std::vector<TemplateCase> cases;
  for (const bool numbered : {false, true}) {
    Json context{{"messages", withImages}, {"add_generation_prompt", true}, {"add_vision_id", numbered}};
    cases.push_back({numbered ? "numbered images" : "images", source.str(), context, std::nullopt, true});
  }
  for (const auto& c : conversations()) {
    if (c.withTools) continue;
    cases.push_back({c.name, source.str(),
                     Json{{"messages", c.messages}, {"add_generation_prompt", c.addGenerationPrompt}}, std::nullopt,
                     true});
  }
  expectSameAsOracle(Oracle::Jinja2, cases);
  expectSameAsOracle(Oracle::HuggingFaceJinja, cases);
}

TEST(ChatTemplateOracle, EntryPointGivesTheTemplateTheHubsVariables) {
  // messages, tools (none when left out), documents, add_generation_prompt and the extra context,
  // the named arguments winning over extra entries of the same name.
  std::string source =
      "{{ messages|length }}|{{ tools is none }}|{{ documents is none }}|{{ add_generation_prompt }}|{{ bos_token }}|"
      "{{ tools|tojson if tools else '' }}";
  Value messages = valueFromJson(Json::parse(R"([{"role": "user", "content": "x"}])"));
  Value extra = valueFromJson(Json{{"bos_token", "<s>"}, {"add_generation_prompt", "shadowed"}});
  EXPECT_EQ(renderChatTemplate(source, messages, std::nullopt, true, extra), "1|True|True|True|<s>|");
  Value tools = valueFromJson(Json::parse(R"([{"name": "f"}])"));
  EXPECT_EQ(renderChatTemplate(ChatTemplate(source), messages, tools, false, Value::none()),
            "1|False|True|False||[{\"name\": \"f\"}]");
}

}  // namespace
}  // namespace kivo::kit_local_lm_template::test
