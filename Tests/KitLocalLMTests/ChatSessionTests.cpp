// Chat sessions on generated "successor" models, whose replies are scripted token by token.

#include <gtest/gtest.h>

#include <fstream>

#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLMTestModels/TestModels.hpp"
#include "LocalModelTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_local_lm {
namespace {

using testing::LocalModelTest;
using testing::Reply;
namespace models = test_models;

// Writes small scripted models to temporary directories, loads them and runs chat sessions on
// them, then compares the streamed pieces, the closing info and the kept history with what the
// script dictates. The script fixes a reply's text, tool calls and end in advance, so the user's
// words matter for the prompt's length and the cache, not for the answer. Tests get a container
// from `scripted` and a collected reply from `run`; the last one also drives two streams by hand
// and edits config files. Sessions may share a container, but history and cache belong to one
// session, so the order of runs on it matters.
JSONObject weatherTool() {
  return JSONObject{
      {"type", "function"},
      {"function",
       JSONObject{{"name", "get_weather"},
                  {"description", "The weather of a city"},
                  {"parameters", JSONObject{{"type", "object"},
                                            {"properties", JSONObject{{"city", JSONObject{{"type", "string"}}}}},
                                            {"required", JSONValue::Array{"city"}}}}}}};
}

// Options that declare the weather tool, and the call of it for Paris.
ChatSessionOptions withWeatherTool() {
  ChatSessionOptions options;
  options.toolSpecs = std::vector<JSONObject>{weatherTool()};
  return options;
}
// One expected value for all the call formats below: whatever markup a model writes, the session
// must arrive at this name and this arguments object.
const std::vector<ToolCall> kParisWeather{{"get_weather", JSONObject{{"city", "Paris"}}, std::nullopt}};

class ChatSessionTest : public LocalModelTest {
 protected:
  // The model's files must be complete before `load` reads the directory. The script is taken by
  // value, so a caller can go on changing its own copy and ask for another model, as the gpt_oss
  // test does.
  std::shared_ptr<ModelContainer> scripted(models::ScriptedReply script) {
    const auto directory = kivo::test::makeTempDirectory("model");
    models::writeSuccessorModel(directory, script);
    return load(directory);
  }
};

TEST_F(ChatSessionTest, StreamsTheScriptedReplyAndKeepsItInTheHistory) {
  auto container = scripted({{"Hello", ", world", "!"}});
  ChatSession session(container);
  const auto reply = run(session, {ChatMessage::user("Hi")});
  ASSERT_FALSE(reply.failure) << reply.failureText();
  EXPECT_EQ(reply.text(), "Hello, world!");
  const auto info = reply.info();
  EXPECT_EQ(info.stopReason, StopReason::stop);
  EXPECT_EQ(info.generationTokenCount, 4) << "three pieces and the end of the turn";
  EXPECT_EQ(info.cachedPromptTokenCount, 0);
  // The same message rendered and tokenized outside the session, as an independent count. It
  // equals promptTokenCount only because nothing was cached; on a later call that count leaves out
  // the reused prefix.
  const auto prompt = container->tokenizer()->applyChatTemplate({JSONObject{{"role", "user"}, {"content", "Hi"}}},
                                                                std::nullopt, std::nullopt);
  EXPECT_EQ(info.promptTokenCount, static_cast<std::int64_t>(prompt.size()));
  // The three pieces are joined into one assistant message, and the end of the turn, though
  // counted as a token, leaves no text in it.
  EXPECT_EQ(session.history(),
            (std::vector<ChatMessage>{ChatMessage::user("Hi"), ChatMessage::assistant("Hello, world!")}));
}

TEST_F(ChatSessionTest, AFollowUpReusesTheCachedPrefixAndAnswersAsAFreshSession) {
  // qwen2 caches attention alone, while qwen3_5 also has recurrent layers, whose state cannot be
  // cut back to an arbitrary token. Both must be able to continue after a finished reply.
  for (const std::string type : {"qwen2", "qwen3_5"}) {
    SCOPED_TRACE(type);
    models::ScriptedReply script{{"Sure", "."}};
    script.modelType = type;
    auto container = scripted(script);
    ChatSession continued(container);
    const auto first = run(continued, {ChatMessage::user("One")});
    const auto second = run(continued, {ChatMessage::user("Two")});
    ASSERT_FALSE(second.failure) << second.failureText();

    ChatSession fresh(container);
    // The same conversation handed over at once: "Sure." is the two scripted pieces joined, so
    // this prompt matches the continued session's only if that session kept its first reply
    // exactly so.
    const auto whole =
        run(fresh, {ChatMessage::user("One"), ChatMessage::assistant("Sure."), ChatMessage::user("Two")});
    EXPECT_EQ(second.text(), whole.text());
    const auto info = second.info();
    EXPECT_GE(info.cachedPromptTokenCount, first.info().promptTokenCount) << "the first prompt is reused whole";
    // Cached and processed tokens together make up the prompt: if the fresh session ran 30 tokens
    // and the continued one reused 18, it must have run the other 12.
    EXPECT_EQ(info.cachedPromptTokenCount + info.promptTokenCount, whole.info().promptTokenCount);
    EXPECT_EQ(whole.info().cachedPromptTokenCount, 0);
  }
}

TEST_F(ChatSessionTest, ToolCallsAreParsedWhileStreaming) {
  const auto pieces = models::hermesToolCallPieces("get_weather", R"({"city": "Paris"})");
  auto declared = scripted({pieces});
  const auto withTools = withWeatherTool();
  ChatSession session(declared, withTools);
  const auto reply = run(session, {ChatMessage::user("Weather in Paris?")});
  ASSERT_FALSE(reply.failure) << reply.failureText();
  EXPECT_EQ(reply.all<ToolCall>(), kParisWeather);
  EXPECT_TRUE(reply.all<RejectedToolCall>().empty());
  // The markup is held back from the text even though it arrives in several pieces; the call
  // reaches the reader only as a ToolCall.
  EXPECT_EQ(reply.text(), "");
  EXPECT_EQ(session.history().back().toolCalls.size(), 1u);

  // A well-formed call to a name missing from toolSpecs, so the rejection is due to the name and
  // not to the JSON.
  auto undeclared = scripted({models::hermesToolCallPieces("delete_everything", "{}")});
  ChatSession other(undeclared, withTools);
  const auto rejected = run(other, {ChatMessage::user("Go")}).all<RejectedToolCall>();
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].reason, RejectionReason::undeclaredTool);
  EXPECT_EQ(rejected[0].name, "delete_everything");
  EXPECT_EQ(rejected[0].format, ToolCallFormat::json);

  // The same container, and so the same scripted markup, with default options: whether calls are
  // parsed depends on the tools the session declares, not on the model alone.
  ChatSession withoutTools(declared);
  const auto plain = run(withoutTools, {ChatMessage::user("Weather in Paris?")});
  EXPECT_TRUE(plain.all<ToolCall>().empty());
  EXPECT_EQ(plain.text(), pieces[0] + pieces[1] + pieces[2]) << "without tools the markup is text";
}

// qwen3_5 and qwen3_5_moe (Qwen 3.5) as their folders hold them, the text model under
// "language_model.", and nemotron_h (Nemotron 3) under "backbone.": their templates' calls in the
// XML-function form, which is the format the session reads.
TEST_F(ChatSessionTest, Qwen35AndNemotronModelsCallToolsInTheirOwnForm) {
  for (const char* type : {"qwen3_5", "qwen3_5_moe", "nemotron_h"}) {
    SCOPED_TRACE(type);
    models::ScriptedReply script{models::xmlFunctionToolCallPieces("get_weather", {{"city", "Paris"}})};
    script.modelType = type;
    script.chatTemplate = models::kXMLFunctionChatTemplate;
    const auto container = scripted(script);
    // The format is already settled when the model is loaded, before a session exists or any tool
    // is declared.
    EXPECT_EQ(container->configuration().toolCallFormat, ToolCallFormat::xmlFunction);
    const auto withTools = withWeatherTool();
    ChatSession session(container, withTools);
    const auto reply = run(session, {ChatMessage::user("Weather in Paris?")});
    ASSERT_FALSE(reply.failure) << reply.failureText();
    EXPECT_EQ(reply.all<ToolCall>(), kParisWeather);
    EXPECT_EQ(reply.text(), "");
    EXPECT_EQ(reply.info().stopReason, StopReason::stop);
  }
}

// mistral3 (Ministral 3) and gemma4 (Gemma 4) as their folders hold them, the language model under
// "language_model.", and glm4_moe_lite (GLM 4.7 Flash) after its reasoning: their templates' calls
// in the [TOOL_CALLS]name[ARGS]{…}, <|tool_call>call:name{…}<tool_call|> and
// <tool_call>name<arg_key>…</arg_key><arg_value>…</arg_value></tool_call> forms, which are the
// formats the session reads; the reply ends at the config's end token.
TEST_F(ChatSessionTest, Mistral3Gemma4AndGLMModelsCallToolsInTheirOwnForms) {
  struct Row {
    models::ScriptedReply script;
    const char* type;
    const char* chatTemplate;
    // Belongs to the row's chatTemplate; the loop sets both on the script together.
    char promptEnd;
    ToolCallFormat format;
    std::string text;  // GLM's reasoning, which the reply holds as text
  };
  const std::vector<Row> rows{
      {{models::mistralToolCallPieces("get_weather", R"({"city": "Paris"})")}, "mistral3",
       models::kMistralChatTemplate, ']', ToolCallFormat::mistral},
      {{models::gemmaToolCallPieces("get_weather", {{"city", "Paris"}})}, "gemma4", models::kGemmaChatTemplate, '\n',
       ToolCallFormat::gemma},
      {{models::glmToolCallPieces("The weather tool knows.", "get_weather", {{"city", "Paris"}})}, "glm4_moe_lite",
       models::kGLMChatTemplate, '>', ToolCallFormat::glm, "The weather tool knows.</think>"},
  };
  // A copy, because the rows are const and the script still needs its type, template and promptEnd
  // before the model is written.
  for (auto row : rows) {
    SCOPED_TRACE(row.type);
    row.script.modelType = row.type;
    row.script.chatTemplate = row.chatTemplate;
    row.script.promptEnd = row.promptEnd;
    const auto container = scripted(row.script);
    EXPECT_EQ(container->configuration().toolCallFormat, row.format);
    ChatSession session(container, withWeatherTool());
    const auto reply = run(session, {ChatMessage::user("Weather in Paris?")});
    ASSERT_FALSE(reply.failure) << reply.failureText();
    EXPECT_EQ(reply.all<ToolCall>(), kParisWeather);
    // Only the call's markup is taken out. The GLM row keeps its reasoning with the closing think
    // tag, while the other two rows leave `text` out and so expect an empty string.
    EXPECT_EQ(reply.text(), row.text);
    EXPECT_EQ(reply.info().stopReason, StopReason::stop);
  }
}

// gpt_oss: its harmony template's channels, the analysis as reasoning, the commentary to
// functions.get_weather as the call; <|call|> and <|return|> end the reply.
TEST_F(ChatSessionTest, AGptOssModelReasonsAndCallsToolsOnItsChannels) {
  models::ScriptedReply script{models::harmonyToolCallPieces("The user wants weather.", "get_weather",
                                                             R"({"city": "Paris"})")};
  script.modelType = "gpt_oss";
  script.chatTemplate = models::kHarmonyChatTemplate;
  script.promptEnd = 't';
  const auto container = scripted(script);
  EXPECT_EQ(container->configuration().toolCallFormat, ToolCallFormat::harmony);
  ChatSession session(container, withWeatherTool());
  const auto reply = run(session, {ChatMessage::user("Weather in Paris?")});
  ASSERT_FALSE(reply.failure) << reply.failureText();
  EXPECT_EQ(reply.all<ToolCall>(), kParisWeather);
  // The analysis arrives as its own kind of piece, which is why the text checked next is empty.
  EXPECT_EQ(reply.all<ReasoningPiece>(), (std::vector<ReasoningPiece>{{"The user wants weather."}}));
  EXPECT_EQ(reply.text(), "");
  EXPECT_EQ(reply.info().stopReason, StopReason::stop);
  EXPECT_EQ(reply.info().generationTokenCount, 6) << "the reply ends at <|call|>";

  // Type, template and promptEnd stay as set above. The channel header, the word and the return
  // token are the 3 tokens counted below; "more" would show in the text if the reply ran past its
  // end.
  script.pieces = {"<|channel|>final<|message|>", "Sunny.", "<|return|>", "more"};
  // No tools are declared here, yet the channel header must still stay out of the text.
  ChatSession answer(scripted(script));
  const auto sunny = run(answer, {ChatMessage::user("And now?")});
  ASSERT_FALSE(sunny.failure) << sunny.failureText();
  EXPECT_EQ(sunny.text(), "Sunny.");
  EXPECT_EQ(sunny.info().generationTokenCount, 3) << "the reply ends at <|return|>";
  EXPECT_EQ(answer.history().back(), ChatMessage::assistant("Sunny."));
}

TEST_F(ChatSessionTest, AReplyCutByTheContextStopsWithLength) {
  const auto pieces = models::hermesToolCallPieces("get_weather", R"({"city": "Paris"})");
  const std::vector<ChatMessage> messages{ChatMessage::user("Weather?")};
  ChatSessionOptions options;
  options.toolSpecs = std::vector<JSONObject>{weatherTool()};
  // The prompt's length with this tokenizer, then a model whose context ends two tokens later.
  const auto probe = scripted({pieces});
  ChatSession counting(probe, options);
  // Nothing is cached in this session, so the count is the full prompt. The options and messages
  // must be those used below, or the context sizes derived from it would be off.
  const auto prompt = run(counting, messages).info().promptTokenCount;

  // The third member is the context length. With a prompt of 40 tokens it would be 42, which
  // leaves room for two reply tokens, while the call needs three pieces and is cut before its end.
  auto container = scripted({pieces, true, prompt + 2});
  ChatSession session(container, options);
  const auto reply = run(session, messages);
  ASSERT_FALSE(reply.failure) << reply.failureText();
  EXPECT_EQ(reply.info().stopReason, StopReason::length);
  // A call that was begun but not closed is reported as rejected, neither passed on as a ToolCall
  // nor silently dropped.
  const auto rejected = reply.all<RejectedToolCall>();
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].reason, RejectionReason::incompleteOutput);

  // A context exactly as long as the prompt has no room for a single reply token, so the run fails
  // instead of ending with the length reason.
  auto tooSmall = scripted({pieces, true, prompt});
  ChatSession refused(tooSmall, options);
  const auto failed = run(refused, messages);
  EXPECT_NE(failed.failureText().find("does not fit the model's context"), std::string::npos) << failed.failureText();
}

TEST_F(ChatSessionTest, CancellingStopsAnEndlessReplyAndKeepsTheHistory) {
  // With false as the second member the script has no end: the two pieces repeat until something
  // else stops the reply.
  auto container = scripted({{"tick ", "tock "}, false});
  ChatSession session(container);
  CancelToken token;
  // Nothing else in this test cancels `token`, so the 5 given to `run` is what ends the reply.
  const auto reply = run(session, {ChatMessage::user("Count")}, token, 5);
  ASSERT_FALSE(reply.failure) << reply.failureText();
  EXPECT_EQ(reply.info().stopReason, StopReason::cancelled);
  // Neither the user's message nor the partial reply is kept, so sending the message again does
  // not put it in the prompt twice.
  EXPECT_TRUE(session.history().empty());
  EXPECT_GT(session.cachedTokenCount(), 0) << "the cache stays for the next call";

  // The token is read before every prompt chunk and every generated token.
  CancelToken early;
  early.cancel();
  const auto none = run(session, {ChatMessage::user("Count")}, early);
  EXPECT_EQ(none.info().stopReason, StopReason::cancelled);
  EXPECT_EQ(none.info().generationTokenCount, 0);
  EXPECT_EQ(none.info().promptTokenCount, 0);

  ChatSessionOptions options;
  CancelToken duringPrompt;
  options.parameters.prefillStepSize = 4;
  // The lambda holds a copy of the token and `run` gets the original; cancelling works across them
  // because copies share one state.
  options.parameters.prefillProgress = [duringPrompt](std::int64_t, std::int64_t) { duringPrompt.cancel(); };
  // A new session, because the earlier one still has this prompt in its cache and could have too
  // little left to run in chunks.
  ChatSession chunked(container, options);
  const auto cut = run(chunked, {ChatMessage::user("Count")}, duringPrompt);
  EXPECT_EQ(cut.info().stopReason, StopReason::cancelled);
  EXPECT_LE(cut.info().promptTokenCount, 4) << "one chunk of the prompt ran";
  EXPECT_EQ(cut.info().generationTokenCount, 0);
}

// After a cancelled reply the cache holds tokens the next prompt does not: attention drops them,
// a recurrent layer (qwen3_5's delta rule, nemotron_h's Mamba-2) goes back to its state before
// the prompt's last token when the next prompt still starts there, and to the start when it does
// not.
TEST_F(ChatSessionTest, AfterACancelledReplyTheCacheIsReusedAsFarAsItStillHolds) {
  for (const std::string type : {"qwen2", "qwen3_5", "nemotron_h"}) {
    SCOPED_TRACE(type);
    models::ScriptedReply script{{"tick ", "tock "}, false};
    script.modelType = type;
    ChatSession session(scripted(script));
    const auto first = run(session, {ChatMessage::user("Count")}, CancelToken(), 5);
    ASSERT_EQ(first.info().stopReason, StopReason::cancelled);
    const auto prompt = first.info().promptTokenCount;

    // The cancelled exchange left the history empty, so this prompt is the same as the first,
    // token for token.
    const auto retry = run(session, {ChatMessage::user("Count")}, CancelToken(), 5);
    // The last token has to run again because the first reply token is chosen from its output. A
    // prompt of 20 tokens gives 19 cached and 1 processed.
    EXPECT_EQ(retry.info().cachedPromptTokenCount, prompt - 1) << "all but the prompt's last token";
    EXPECT_EQ(retry.info().promptTokenCount, 1);

    const auto other = run(session, {ChatMessage::user("Cancel")}, CancelToken(), 5);
    if (type != "qwen2") {
      // The recurrent state was kept just before the prompt's last token, which lies after the
      // point where "Count" and "Cancel" part, so it cannot serve and the whole prompt runs.
      EXPECT_EQ(other.info().cachedPromptTokenCount, 0) << "the state of the shared start was not kept";
    } else {
      EXPECT_GT(other.info().cachedPromptTokenCount, 0) << "the shared start of the two prompts";
    }
    // "Cancel" has one letter more than "Count", and here that makes the prompt one token longer.
    EXPECT_EQ(other.info().cachedPromptTokenCount + other.info().promptTokenCount, prompt + 1);
  }
}

TEST_F(ChatSessionTest, RefusesWhatItCannotRun) {
  auto container = scripted({{"Hi"}});
  ChatSession session(container);
  // The picture does not exist, but the failure expected is about images as such, not about a
  // missing file.
  const auto image = run(session, {ChatMessage::user("Look", {"/nonexistent/picture.png"})});
  EXPECT_NE(image.failureText().find("does not take images"), std::string::npos) << image.failureText();

  // A second call while the first (an endless reply) still generates.
  ChatSession endless(scripted({{"tick ", "tock "}, false}));
  CancelToken stop;
  auto first = endless.stream({ChatMessage::user("One")}, stop);
  // Started before either stream is collected, so it meets a session that is still busy. The
  // refusal comes through the stream as a failure, not as an exception from this call.
  auto second = endless.stream({ChatMessage::user("Two")});
  // The main actor waits for running generations, so the endless one is stopped before it runs.
  stop.cancel();
  const auto busy = kivo::test::await(mainActor, testing::collect(second));
  EXPECT_NE(busy.failureText().find("already generating"), std::string::npos) << busy.failureText();
  // Being cancelled is a normal end for the first stream, and the refused second call must not
  // have disturbed it.
  EXPECT_FALSE(kivo::test::await(mainActor, testing::collect(first)).failure);

  const auto directory = kivo::test::makeTempDirectory("model");
  models::writeRandomModel(directory, {});
  {
    std::ifstream in(directory / "config.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The default random model is a qwen2. If the name were not found, `replace` would throw for a
    // position out of range, so the edit cannot be skipped unnoticed.
    text.replace(text.find("qwen2"), 5, "rwkv7");
    std::ofstream(directory / "config.json") << text;
  }
  // Passes only when `load` throws a RuntimeFailure with exactly this text. ADD_FAILURE records a
  // load that succeeded, and an exception of another type leaves the lambda and fails the test.
  const auto expectRefused = [&](const char* message) {
    try {
      load(directory);
      ADD_FAILURE() << "loaded: " << message;
    } catch (const RuntimeFailure& failure) {
      EXPECT_STREQ(failure.what(), message);
    }
  };
  expectRefused("model type rwkv7 is not supported by this runtime");
  // A wrapper whose language model is of a type that is not built is refused with both names.
  std::ofstream(directory / "config.json")
      << R"({"model_type": "mistral3", "text_config": {"model_type": "qwen3_5"}, "vision_config": {}})";
  // qwen3_5 loads on its own in the tests above, so it is the pairing with mistral3 that is
  // refused, and the message has to name both.
  expectRefused("model type mistral3 (qwen3_5) is not supported by this runtime");
  // The multimodal Nemotron rows are nemotron_h_omni, not built at all.
  std::ofstream(directory / "config.json") << R"({"model_type": "nemotron_h_omni", "hidden_size": 64})";
  // The config holds little beyond the type, so the refusal has to come before missing settings
  // are complained about.
  expectRefused("model type nemotron_h_omni is not supported by this runtime");
}

}  // namespace
}  // namespace kivo::kit_local_lm
