// A template is untrusted input: every render is bounded, and a template that tries to exceed a
// bound fails with a TemplateError instead of running away.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateJson.hpp"

namespace kivo::kit_local_lm_template {
namespace {

// Exercises ChatTemplate by compiling hostile or damaged template text and rendering it with small
// contexts, checking which inputs end in a TemplateError and which still print an exact string.
// Some tests expect the throw from the constructor alone, others from the compile and render
// together. Tight limits travel in RenderOptions, and the table-driven test also hands them to the
// constructor. The last test feeds pseudo-random edits of a fixture template through
// renderChatTemplate and accepts no exception type but TemplateError.
struct LimitCase {
  const char* name;
  const char* source;
  const char* message;  // part of the error text
};

// The limits are sized so that each case trips the one it names. The first loop runs 900 turns,
// inside the range and iteration limits, but would print 900 * 16 = 14,400 bytes against 10,000.
// The doubling string reaches 16,384 bytes on turn 13, so a single value is held to the output
// limit even when it is never printed. The string grown by 8 bytes a turn would end at only 8,000
// bytes, so its case passes only if the discarded intermediate strings count too.
TEST(TemplateSandbox, EachLimitStopsARunawayTemplate) {
  RenderOptions options;
  options.limits.maxOutputBytes = 10'000;
  options.limits.maxLoopIterations = 5'000;
  options.limits.maxRangeLength = 1'000;
  options.limits.maxRecursionDepth = 64;
  options.limits.maxBuiltBytes = 200'000;
  const LimitCase cases[] = {
      {"output size", "{% for i in range(900) %}0123456789abcdef{% endfor %}", "output exceeds its size limit"},
      {"string repetition", "{{ 'x' * 100000 }}", "output exceeds its size limit"},
      {"string growth in a namespace",
       "{% set ns = namespace(s='ab') %}{% for i in range(40) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}",
       "output exceeds its size limit"},
      {"loop iterations", "{% for i in range(1000) %}{% for j in range(1000) %}{% endfor %}{% endfor %}",
       "more loop iterations than its limit"},
      {"range length", "{{ range(1001)|length }}", "range() of 1001 items exceeds"},
      {"recursion", "{% macro down(k) %}{{ down(k + 1) }}{% endmacro %}{{ down(0) }}",
       "recurses deeper than its limit"},
      {"list repetition", "{{ ([1] * 100000)|length }}", "more loop iterations than its limit"},
      {"a string regrown on every turn",
       "{% set ns = namespace(s='') %}{% for i in range(1000) %}{% set ns.s = ns.s ~ 'abcdefgh' %}{% endfor %}",
       "builds more text than its limit"},
      {"a list regrown on every turn",
       "{% set ns = namespace(l=[]) %}{% for i in range(1000) %}{% set ns.l = ns.l + [i, i] %}{% endfor %}",
       "more loop iterations than its limit"},
      {"lists summed", "{{ ([[1, 2, 3]] * 1000)|sum(start=[])|length }}", "more loop iterations than its limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Compiling happens inside the try as well, so a limit enforced in either stage counts.
      // ADD_FAILURE does not end the test, so the remaining cases still run.
      ChatTemplate(c.source, options.limits).render(Value::dict(), options);
      ADD_FAILURE() << "rendered without hitting a limit";
    } catch (const TemplateError& error) {
      // Matching part of the text proves which limit fired; a case stopped by a different limit
      // fails here.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(TemplateSandbox, ValuesCannotNestPastTheStack) {
  // Lists built inside lists, or a namespace that holds itself, are refused or printed within
  // bounds instead of overflowing the stack when printed, compared or released.
  const char* refused[] = {
      "{% set ns = namespace(x=[]) %}{% for i in range(2000) %}{% set ns.x = [ns.x] %}{% endfor %}done",
      "{% set ns = namespace(x={}) %}{% for i in range(2000) %}{% set ns.x = {'k': ns.x} %}{% endfor %}done",
      "{% set ns = namespace() %}{% set ns.self = ns %}{{ ns }}",
      "{% set ns = namespace() %}{% set ns.self = ns %}{{ ns|tojson }}",
  };
  // The first two templates print only "done" and never the nested value, so the refusal has to
  // come while the value is being built. The last two build a cycle, which fails once it is
  // printed or turned into JSON.
  for (const char* source : refused) {
    SCOPED_TRACE(source);
    EXPECT_THROW(ChatTemplate(source).render(Value::dict()), TemplateError);
  }
  // 600 opening and 600 closing brackets form valid JSON, so the parser accepts them and the depth
  // check under test is the one in valueFromJson.
  std::string deepJson = std::string(600, '[') + std::string(600, ']');
  EXPECT_THROW(valueFromJson(nlohmann::json::parse(deepJson)), TemplateError);
  // A namespace that holds itself may exist: comparing it and following one link at a time both
  // work, and only walking the whole value is refused.
  EXPECT_EQ(ChatTemplate("{% set ns = namespace() %}{% set ns.self = ns %}{{ ns == ns }} {{ ns.self.self is defined }}")
                .render(Value::dict()),
            "True True");
  // Namespaces that hold each other compare as objects (each equals only itself), without recursing.
  EXPECT_EQ(ChatTemplate("{% set a = namespace() %}{% set b = namespace(o=a) %}{% set a.o = b %}{{ a == b }} {{ a == a }}")
                .render(Value::dict()),
            "False True");
}

TEST(TemplateSandbox, DeepNestingIsRefusedWhileParsing) {
  std::string source = "{{ " + std::string(2000, '(') + "1" + std::string(2000, ')') + " }}";
  // Braces are needed here: as a statement, ChatTemplate(source) would declare a new variable
  // called source instead of compiling the text. Nothing is rendered, so the throw must come from
  // the constructor.
  EXPECT_THROW(ChatTemplate{source}, TemplateError);
  std::string blocks;
  for (int i = 0; i < 2000; ++i) blocks += "{% if true %}";
  EXPECT_THROW(ChatTemplate{blocks}, TemplateError);
}

TEST(TemplateSandbox, NothingBeyondTheValuesIsReachable) {
  // Python's object internals are plain missing attributes here, and no tag reads other templates.
  ChatTemplate probe(
      "[{{ ''.__class__ }}][{{ messages.__init__ }}][{{ range.__globals__ }}][{{ messages.__class__ is defined }}]");
  // The list is empty but defined, so the blanks come from the missing attributes, which print as
  // nothing and test as not defined.
  EXPECT_EQ(probe.render(Value::dict({{Value("messages"), Value::list({})}})), "[][][][False]");
  EXPECT_THROW(ChatTemplate("{% include 'x.j2' %}"), TemplateError);
  EXPECT_THROW(ChatTemplate("{% import 'x.j2' as x %}"), TemplateError);
  EXPECT_THROW(ChatTemplate("{% extends 'base.j2' %}"), TemplateError);
}

TEST(TemplateSandbox, ALimitHitOnceDoesNotCarryIntoTheNextRender) {
  RenderOptions options;
  options.limits.maxLoopIterations = 100;
  ChatTemplate loop("{% for i in range(n) %}.{% endfor %}");
  // The same compiled object is used twice. 200 turns pass the limit of 100; the next render needs
  // 3 and succeeds only if counting starts again from zero.
  EXPECT_THROW(loop.render(Value::dict({{Value("n"), Value(200)}}), options), TemplateError);
  EXPECT_EQ(loop.render(Value::dict({{Value("n"), Value(3)}}), options), "...");
}

}  // namespace
}  // namespace kivo::kit_local_lm_template

namespace kivo::kit_local_lm_template {
namespace {

TEST(TemplateSandbox, MangledTemplatesFailCleanly) {
  // Spans of a real template cut, doubled or spliced with tag and bracket fragments: each mangled
  // template either renders or fails with a TemplateError, never anything else.
  std::ifstream in(std::string(KIVO_TEMPLATE_FIXTURES_DIR) + "/tool-calling.jinja");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string original = buffer.str();
  // An unopened fixture file reads as an empty string, so this stops the test before it spends its
  // rounds on nothing.
  ASSERT_FALSE(original.empty());
  const std::string fragments[] = {"{%",
                                   "%}",
                                   "{{",
                                   "}}",
                                   "{#",
                                   "#}",
                                   "(",
                                   ")",
                                   "[",
                                   "]",
                                   "{",
                                   "}",
                                   "|",
                                   "'",
                                   "\"",
                                   "\\",
                                   "-",
                                   "+",
                                   ".",
                                   ",",
                                   ":",
                                   " is ",
                                   " not ",
                                   " if ",
                                   " else ",
                                   "**",
                                   "{% for x in y %}",
                                   "{% endfor %}",
                                   "{% macro m() %}",
                                   "{{ m() }}",
                                   "\xff",
                                   "é"};
  Value messages = Value::list({Value::dict({{Value("role"), Value("user")}, {Value("content"), Value("hi")}})});
  RenderOptions options;
  options.limits.maxOutputBytes = 1 << 16;
  options.limits.maxLoopIterations = 10'000;
  // The fixed seed makes every run produce the same edits, so a failing round can be repeated. It
  // must not be zero, because the shifts and xors below would then yield zero forever.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  // Returns a number from 0 to bound - 1. A bound of 0 gives 0, which avoids a modulo by zero when
  // earlier edits have erased the whole text.
  auto next = [&](std::uint64_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return bound == 0 ? 0 : seed % bound;
  };
  int rendered = 0;
  for (int round = 0; round < 600; ++round) {
    // Each round starts from the intact template, so at most three edits are combined.
    std::string mangled = original;
    for (int edit = 0, edits = 1 + static_cast<int>(next(3)); edit < edits; ++edit) {
      std::size_t at = next(mangled.size());
      // The length of 1 to 12 may run past the end of the text; erase and substr both clamp it.
      // Only a start beyond the size would throw, and next keeps it within bounds.
      std::size_t length = 1 + next(12);
      switch (next(3)) {
        case 0:
          mangled.erase(at, length);
          break;
        case 1:
          // Doubles a span in place: with "abcdef", at 2 and length 3, "cde" goes in before itself
          // and gives "abcdecdef".
          mangled.insert(at, mangled.substr(at, length));
          break;
        default:
          mangled.insert(at, fragments[next(std::size(fragments))]);
      }
    }
    try {
      renderChatTemplate(mangled, messages, std::nullopt, true, Value::dict(), options);
      // Reached only when the render returns. Any exception other than TemplateError leaves the
      // loop and fails the test.
      ++rendered;
    } catch (const TemplateError&) {
    }
  }
  // Without this check the test would also pass if every mangled template were rejected.
  EXPECT_GT(rendered, 0);  // some edits land in plain text and keep the template working
}

}  // namespace
}  // namespace kivo::kit_local_lm_template
