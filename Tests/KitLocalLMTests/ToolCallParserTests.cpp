// Tool calls of each family's format, fed a few bytes at a time as a model streams them.

#include <gtest/gtest.h>

#include "KitLocalLM/ToolCallParser.hpp"

namespace kivo::kit_local_lm {
namespace {

// The tools offered to the parser: read_file with a required string `path` and an optional integer
// `limit`, and ping with no parameters. The rows depend on these types, since the formats that
// write values as bare text read 5 as an integer and 42 as a string by the schema. Names absent
// here, such as rm and other, serve as the undeclared tools.
std::vector<JSONObject> tools() {
  const auto tool = [](const char* name, JSONObject properties, JSONValue::Array required) {
    return JSONObject{{"type", "function"},
                      {"function", JSONObject{{"name", name},
                                              {"parameters", JSONObject{{"type", "object"},
                                                                        {"properties", std::move(properties)},
                                                                        {"required", std::move(required)}}}}}};
  };
  return {
      tool("read_file",
           JSONObject{{"path", JSONObject{{"type", "string"}}}, {"limit", JSONObject{{"type", "integer"}}}}, {"path"}),
      tool("ping", JSONObject{}, {})};
}

// Feeds `reply` in slices of `step` bytes and returns the events in the order the parser appended
// them. `step` must be above zero or the loop would not advance; the last slice may be shorter, so
// ten bytes in steps of 3 arrive as 3, 3, 3 and 1. Slices are cut by bytes and can split a marker
// or a UTF-8 character.
std::vector<GenerationEvent> parse(ToolCallFormat format, std::string_view reply, std::size_t step,
                                   ToolArgumentValidation validation = ToolArgumentValidation::permissive,
                                   bool offerTools = true) {
  // No tools is passed as an empty optional, not as an empty list.
  ToolCallParser parser(format, offerTools ? std::optional(tools()) : std::nullopt, ToolCallRecovery::conservative,
                        validation);
  std::vector<GenerationEvent> events;
  for (std::size_t at = 0; at < reply.size(); at += step) parser.feed(reply.substr(at, step), events);
  // Has to follow the last slice: only here does the parser learn that a held-back marker start is
  // plain text or that an open call will not be closed.
  parser.finish(events);
  return events;
}

// Joins the text pieces, because how the text is split into pieces may vary with the slices;
// reasoning, calls and rejections are left out.
std::string textOf(const std::vector<GenerationEvent>& events) {
  std::string text;
  for (const auto& event : events) {
    if (const auto* piece = std::get_if<TextPiece>(&event)) text += piece->text;
  }
  return text;
}

std::vector<ToolCall> callsOf(const std::vector<GenerationEvent>& events) {
  std::vector<ToolCall> calls;
  for (const auto& event : events) {
    if (const auto* call = std::get_if<ToolCall>(&event)) calls.push_back(*call);
  }
  return calls;
}

// The call that most read_file rows must produce whatever their format. `limit` has to come out as
// the integer 5, as an integer and a floating-point JSONValue compare unequal. The last member is
// the call's id, which is set only in the mistral row that carries one.
const ToolCall kRead{"read_file", JSONObject{{"path", "a.txt"}, {"limit", 5}}, std::nullopt};

TEST(ToolCallParserTest, ReadsEachFormatWhateverTheChunking) {
  struct Row {
    ToolCallFormat format;
    std::string reply;
    // What is left outside the calls, byte for byte: the line break before an opening marker
    // stays, those between the markers and the call's body do not.
    std::string text;
    std::vector<ToolCall> calls;
  };
  // The second json row sends its arguments as a string that itself holds JSON, and they must come
  // out as the same object as in the first. The row with a space before a plain-text call expects
  // the space to vanish together with the call.
  const std::vector<Row> rows{
      {ToolCallFormat::json,
       "Reading.\n<tool_call>\n{\"name\": \"read_file\", \"arguments\": {\"path\": \"a.txt\", \"limit\": "
       "5}}\n</tool_call>",
       "Reading.\n",
       {kRead}},
      {ToolCallFormat::json,
       "<tool_call>{\"name\": \"read_file\", \"arguments\": \"{\\\"path\\\": \\\"a.txt\\\", \\\"limit\\\": "
       "5}\"}</tool_call>"
       "<tool_call>{\"name\": \"ping\", \"arguments\": {}}</tool_call>",
       "",
       {kRead, {"ping", {}, std::nullopt}}},
      {ToolCallFormat::xmlFunction,
       "Sure.\n<tool_call>\n<function=read_file>\n<parameter=path>\na.txt\n</parameter>\n<parameter=limit>\n5\n</"
       "parameter>\n</function>\n</tool_call>",
       "Sure.\n",
       {kRead}},
      {ToolCallFormat::llama3JSON,
       "{\"name\": \"read_file\", \"parameters\": {\"path\": \"a.txt\", \"limit\": 5}}",
       "",
       {kRead}},
      {ToolCallFormat::llama3JSON,
       "<|python_tag|>{\"name\": \"ping\", \"parameters\": {}}",
       "",
       {{"ping", {}, std::nullopt}}},
      {ToolCallFormat::mistral,
       "[TOOL_CALLS][{\"name\": \"read_file\", \"arguments\": {\"path\": \"a.txt\", \"limit\": 5}, \"id\": "
       "\"abc123XYZ\"}]",
       "",
       {{"read_file", JSONObject{{"path", "a.txt"}, {"limit", 5}}, "abc123XYZ"}}},
      {ToolCallFormat::mistral, "[TOOL_CALLS]ping[ARGS]{}", "", {{"ping", {}, std::nullopt}}},
      {ToolCallFormat::phi4,
       "functools[{\"name\": \"read_file\", \"arguments\": {\"path\": \"a.txt\", \"limit\": 5}}]",
       "",
       {kRead}},
      {ToolCallFormat::gemma,
       "Reading.<|tool_call>call:read_file{path:<|\"|>a.txt<|\"|>,limit:5}<tool_call|>",
       "Reading.",
       {kRead}},
      // A text holding commas and colons, a list with quoted texts, a bare word kept as text.
      {ToolCallFormat::gemma,
       "<|tool_call>call:ping{note:<|\"|>a, b: c<|\"|>,tags:[<|\"|>x<|\"|>,2],mode:fast}<tool_call|>",
       "",
       {{"ping", JSONObject{{"note", "a, b: c"}, {"tags", JSONValue::Array{"x", 2}}, {"mode", "fast"}},
         std::nullopt}}},
      // GLM 4.7's form after its reasoning (which stays text), a string as written and an integer
      // as JSON; GLM 4.5's with line breaks between the tags; a call without arguments.
      {ToolCallFormat::glm,
       "The file is needed.</think>Reading.<tool_call>read_file<arg_key>path</arg_key><arg_value>a.txt</arg_value>"
       "<arg_key>limit</arg_key><arg_value>5</arg_value></tool_call>",
       "The file is needed.</think>Reading.",
       {kRead}},
      {ToolCallFormat::glm,
       "<tool_call>read_file\n<arg_key>path</arg_key>\n<arg_value>a.txt</arg_value>\n<arg_key>limit</arg_key>\n"
       "<arg_value>5</arg_value>\n</tool_call><tool_call>ping</tool_call>",
       "",
       {kRead, {"ping", {}, std::nullopt}}},
      // A value that looks like a number stays text where the schema says string.
      {ToolCallFormat::glm,
       "<tool_call>read_file<arg_key>path</arg_key><arg_value>42</arg_value></tool_call>",
       "",
       {{"read_file", JSONObject{{"path", "42"}}, std::nullopt}}},
      // Text that only looks like the start of a marker is let out whole.
      {ToolCallFormat::json, "a <tool and <tool_cal", "a <tool and <tool_cal", {}},
      // A plain-text call is recovered when it names an offered tool, and left as text otherwise.
      {ToolCallFormat::json, " {\"name\": \"ping\", \"arguments\": {}}", "", {{"ping", {}, std::nullopt}}},
      {ToolCallFormat::json,
       "{\"name\": \"other\", \"arguments\": {}}",
       "{\"name\": \"other\", \"arguments\": {}}",
       {}},
      {ToolCallFormat::json, "[1, 2]", "[1, 2]", {}},
  };
  for (const auto& row : rows) {
    // One byte at a time splits every marker at each possible place, three bytes puts marker ends
    // in the middle of slices, and the whole reply puts several markers, even two calls, into a
    // single feed.
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, row.reply.size()}) {
      SCOPED_TRACE(row.reply + " in steps of " + std::to_string(step));
      const auto events = parse(row.format, row.reply, step);
      // Text and calls are compared separately, so their order relative to each other is not
      // checked here.
      EXPECT_EQ(textOf(events), row.text);
      EXPECT_EQ(callsOf(events), row.calls);
    }
  }
}

TEST(ToolCallParserTest, RejectsCallsThatAreNotSound) {
  // The body alone is over the limit, so the row holds whether or not the markers are counted.
  const std::string big(ToolCallParser::kMaxCallBytes + 10, 'x');
  struct Row {
    ToolCallFormat format;
    std::string reply;
    RejectionReason reason;
    // The name is expected only where it could be read before the call broke. A json call cut off
    // in its arguments has none, although read_file was already written, while gemma, glm and
    // harmony put the name ahead of the arguments and so still report it.
    std::optional<std::string> name;
    // Permissive still refuses arguments that are not an object, as the `[1]` rows show. The two
    // strict rows give `limit` a value that is not an integer and also leave out the required
    // `path`.
    ToolArgumentValidation validation = ToolArgumentValidation::permissive;
  };
  const std::vector<Row> rows{
      {ToolCallFormat::json, "<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\":",
       RejectionReason::incompleteOutput, std::nullopt},
      {ToolCallFormat::json, "<tool_call>{name: read_file}</tool_call>", RejectionReason::malformedSyntax,
       std::nullopt},
      {ToolCallFormat::json, "<tool_call>{\"arguments\": {}}</tool_call>", RejectionReason::missingToolName,
       std::nullopt},
      {ToolCallFormat::json, "<tool_call>{\"name\": \"rm\", \"arguments\": {}}</tool_call>",
       RejectionReason::undeclaredTool, "rm"},
      {ToolCallFormat::json, "<tool_call>{\"name\": \"ping\", \"arguments\": [1]}</tool_call>",
       RejectionReason::invalidArguments, "ping"},
      {ToolCallFormat::json, "<tool_call>{\"name\": \"read_file\", \"arguments\": {\"limit\": \"5\"}}</tool_call>",
       RejectionReason::invalidArguments, "read_file", ToolArgumentValidation::strict},
      {ToolCallFormat::xmlFunction, "<tool_call><function=>\n</function></tool_call>", RejectionReason::missingToolName,
       std::nullopt},
      {ToolCallFormat::mistral, "[TOOL_CALLS][{\"name\": \"ping\"", RejectionReason::incompleteOutput, std::nullopt},
      {ToolCallFormat::gemma, "<|tool_call>read_file{}<tool_call|>", RejectionReason::malformedSyntax, std::nullopt},
      {ToolCallFormat::gemma, "<|tool_call>call:rm{path:<|\"|>/<|\"|>}<tool_call|>", RejectionReason::undeclaredTool,
       "rm"},
      {ToolCallFormat::gemma, "<|tool_call>call:read_file{path:<|\"|>a.txt}<tool_call|>",
       RejectionReason::malformedSyntax, "read_file"},
      {ToolCallFormat::glm, "<tool_call><arg_key>path</arg_key><arg_value>a</arg_value></tool_call>",
       RejectionReason::missingToolName, std::nullopt},
      {ToolCallFormat::glm, "<tool_call>rm<arg_key>path</arg_key><arg_value>/</arg_value></tool_call>",
       RejectionReason::undeclaredTool, "rm"},
      {ToolCallFormat::glm, "<tool_call>read_file<arg_key>path</arg_key>a.txt</tool_call>",
       RejectionReason::malformedSyntax, "read_file"},
      {ToolCallFormat::glm, "<tool_call>read_file<arg_key>path<arg_value>a.txt</arg_value></tool_call>",
       RejectionReason::malformedSyntax, "read_file"},
      {ToolCallFormat::glm, "<tool_call>read_file<arg_key>limit</arg_key><arg_value>many</arg_value></tool_call>",
       RejectionReason::invalidArguments, "read_file", ToolArgumentValidation::strict},
      {ToolCallFormat::json, "<tool_call>" + big + "</tool_call>", RejectionReason::resourceLimitExceeded,
       std::nullopt},
      // harmony's call ends the reply (its <|call|> is an end token): arguments cut short are incomplete.
      {ToolCallFormat::harmony, "<|channel|>commentary to=functions.rm <|constrain|>json<|message|>{}",
       RejectionReason::undeclaredTool, "rm"},
      {ToolCallFormat::harmony, "<|channel|>commentary to=functions.read_file <|constrain|>json<|message|>{\"path\":",
       RejectionReason::incompleteOutput, "read_file"},
      {ToolCallFormat::harmony, "<|start|>assistant to=functions.ping<|channel|>commentary json<|message|>[1]",
       RejectionReason::invalidArguments, "ping"},
  };
  for (const auto& row : rows) {
    // Shortened because the oversized row would otherwise print its whole body.
    SCOPED_TRACE(row.reply.substr(0, 80));
    // Seven bytes is less than the 11 of `<tool_call>`, so the opening marker always arrives in
    // two or more slices.
    const auto events = parse(row.format, row.reply, 7, row.validation);
    std::vector<RejectedToolCall> rejected;
    for (const auto& event : events) {
      if (const auto* r = std::get_if<RejectedToolCall>(&event)) rejected.push_back(*r);
    }
    // Fatal, since the checks below read the first element; it also requires that one bad call is
    // reported only once.
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].reason, row.reason);
    EXPECT_EQ(rejected[0].name, row.name);
    EXPECT_EQ(rejected[0].format, row.format);
    EXPECT_TRUE(callsOf(events).empty());
    EXPECT_LE(rejected[0].preview.size(), ToolCallParser::kPreviewBytes);
    // `rawBytes` measures the whole call and the preview only what is shown, so the flag must be
    // set exactly when something was left out.
    EXPECT_EQ(rejected[0].truncated, rejected[0].rawBytes > rejected[0].preview.size());
    // This holds only because each short row consists of the call and nothing else; a row with
    // text around its call would fail the comparison with the full reply.
    if (row.reply.size() <= ToolCallParser::kPreviewBytes) {
      // The whole call is shown, its closing marker included.
      EXPECT_EQ(rejected[0].preview, row.reply);
      // Both markers count: `<tool_call>{name: read_file}</tool_call>` is 11 + 17 + 12 = 40 bytes.
      EXPECT_EQ(rejected[0].rawBytes, row.reply.size());
      EXPECT_FALSE(rejected[0].truncated);
    }
  }
  // The oversized call is skipped to its end and the text after it goes on.
  const auto afterBig = parse(ToolCallFormat::json, "<tool_call>" + big + "</tool_call>done", 1000);
  // Neither the skipped body nor its closing marker may leak into the text.
  EXPECT_EQ(textOf(afterBig), "done");

  // A preview ends before a character that would not fit whole: "é" takes bytes 255 and 256.
  const std::string open = "<tool_call>" + std::string(ToolCallParser::kPreviewBytes - 1 - 11, 'a');
  // `open` is the 11-byte marker plus filler, one byte short of the preview limit, so the first
  // byte of the two-byte character would still fit and the second would not. The call is never
  // closed, so its rejection comes at the end of the reply.
  const auto cut = parse(ToolCallFormat::json, open + "\xC3\xA9 and more", 7);
  // A single event also shows that none of the unfinished call was let out as text.
  ASSERT_EQ(cut.size(), 1u);
  const auto& incomplete = std::get<RejectedToolCall>(cut[0]);
  // One byte below the limit: the character is dropped whole rather than cut in half.
  EXPECT_EQ(incomplete.preview, open);
  EXPECT_TRUE(incomplete.truncated);
  // The 11 bytes are the two of the character and the nine of " and more"; the count covers what
  // the preview leaves out.
  EXPECT_EQ(incomplete.rawBytes, open.size() + 11);
}

// The counterpart of `textOf` for reasoning pieces, kept apart so that a test notices reasoning
// that ends up in the answer or the reverse.
std::string reasoningOf(const std::vector<GenerationEvent>& events) {
  std::string text;
  for (const auto& event : events) {
    if (const auto* piece = std::get_if<ReasoningPiece>(&event)) text += piece->text;
  }
  return text;
}

// gpt_oss's channels: analysis is reasoning, final (and a commentary to no one) the answer, a
// commentary to functions.NAME a call; the markers never reach the text.
TEST(ToolCallParserTest, SplitsHarmonyChannelsIntoReasoningTextAndCalls) {
  struct Row {
    std::string reply;
    std::string text;
    std::string reasoning;
    std::vector<ToolCall> calls;
  };
  // The recipient may stand before or after the channel name, and `json` with or without
  // `<|constrain|>`. The ping call whose message is empty comes out with empty arguments, unlike
  // one cut off inside its JSON, which is rejected as incomplete. A trailing `<|en` can only be
  // recognised as text once the reply is finished.
  const std::vector<Row> rows{
      {"<|channel|>analysis<|message|>User greets.<|end|><|start|>assistant<|channel|>final<|message|>Hello!",
       "Hello!", "User greets.", {}},
      {"<|channel|>analysis<|message|>Read it.<|end|><|start|>assistant to=functions.read_file<|channel|>commentary "
       "json<|message|>{\"path\": \"a.txt\", \"limit\": 5}",
       "", "Read it.", {kRead}},
      {"<|channel|>commentary to=functions.ping <|constrain|>json<|message|>{}", "", "", {{"ping", {}, std::nullopt}}},
      // A preamble to the user before the call, and a message the model did not end.
      {"<|channel|>commentary<|message|>Checking.<|start|>assistant to=functions.ping<|channel|>commentary "
       "json<|message|>",
       "Checking.", "", {{"ping", {}, std::nullopt}}},
      // Marker-like text inside a message, and a reply with no header at all.
      {"<|channel|>final<|message|>a < b, <|x|> and <|en", "a < b, <|x|> and <|en", "", {}},
      {"Just text.", "Just text.", "", {}},
  };
  for (const auto& row : rows) {
    // Small steps split the headers as well as the markers, so a recipient's name also arrives in
    // pieces.
    for (const std::size_t step : {std::size_t{1}, std::size_t{5}, row.reply.size()}) {
      SCOPED_TRACE(row.reply + " in steps of " + std::to_string(step));
      const auto events = parse(ToolCallFormat::harmony, row.reply, step);
      EXPECT_EQ(textOf(events), row.text);
      EXPECT_EQ(reasoningOf(events), row.reasoning);
      EXPECT_EQ(callsOf(events), row.calls);
    }
  }
  // Without offered tools the channels still split.
  const auto events = parse(ToolCallFormat::harmony, rows[0].reply, 3, ToolArgumentValidation::permissive, false);
  // The row used here contains no call; only the split between reasoning and answer is checked.
  EXPECT_EQ(textOf(events), "Hello!");
  EXPECT_EQ(reasoningOf(events), "User greets.");
}

// For the json format the markers themselves must come through unchanged, so the joined text
// equals the reply. Harmony differs, as its channel markers are removed even when no tools are
// offered.
TEST(ToolCallParserTest, WithoutOfferedToolsEverythingIsText) {
  const std::string reply = "<tool_call>{\"name\": \"ping\", \"arguments\": {}}</tool_call>";
  const auto events = parse(ToolCallFormat::json, reply, 4, ToolArgumentValidation::permissive, false);
  EXPECT_EQ(textOf(events), reply);
  EXPECT_TRUE(callsOf(events).empty());
}

TEST(JSONValueTest, KeepsMemberOrderAndKindsAndRefusesWhatIsNotJSON) {
  const auto value = JSONValue::tryParse(R"({"b": 1, "a": [true, null, 1.5, "x"], "b": 2})");
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->asObject());
  // A repeated key keeps its first place and takes the last value: `b` stays ahead of `a` but
  // holds 2.
  EXPECT_EQ(value->compactText(), R"({"b":2,"a":[true,null,1.5,"x"]})");
  // Integer and floating-point numbers are different kinds even when equal in value, which the
  // expected calls above rely on.
  EXPECT_NE(JSONValue(1), JSONValue(1.0));
  EXPECT_FALSE(JSONValue::tryParse("{\"a\": }"));
  // The brackets balance, so the text is well-formed and only its 600 levels of nesting can be the
  // reason to refuse it.
  EXPECT_FALSE(JSONValue::tryParse(std::string(600, '[') + std::string(600, ']'))) << "deeper than 512";
  // JSON has no way to write NaN, so no text is returned instead of an invalid one.
  EXPECT_FALSE(JSONValue(std::nan("")).compactText());
}

}  // namespace
}  // namespace kivo::kit_local_lm
