// A template is untrusted input: every render is bounded, and a template that tries to exceed a
// bound fails with a TemplateError instead of running away.

#include <gtest/gtest.h>

#include "KitLocalLMTemplate/ChatTemplate.hpp"

namespace kivo::kit_local_lm_template {
namespace {

struct LimitCase {
  const char* name;
  const char* source;
  const char* message;  // part of the error text
};

TEST(TemplateSandbox, EachLimitStopsARunawayTemplate) {
  RenderOptions options;
  options.limits.maxOutputBytes = 10'000;
  options.limits.maxLoopIterations = 5'000;
  options.limits.maxRangeLength = 1'000;
  options.limits.maxRecursionDepth = 64;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ChatTemplate(c.source, options.limits).render(Value::dict(), options);
      ADD_FAILURE() << "rendered without hitting a limit";
    } catch (const TemplateError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(TemplateSandbox, DeepNestingIsRefusedWhileParsing) {
  std::string source = "{{ " + std::string(2000, '(') + "1" + std::string(2000, ')') + " }}";
  EXPECT_THROW(ChatTemplate{source}, TemplateError);
  std::string blocks;
  for (int i = 0; i < 2000; ++i) blocks += "{% if true %}";
  EXPECT_THROW(ChatTemplate{blocks}, TemplateError);
}

TEST(TemplateSandbox, NothingBeyondTheValuesIsReachable) {
  // Python's object internals are plain missing attributes here, and globals that would reach the
  // process do not exist.
  ChatTemplate probe(
      "[{{ ''.__class__ }}][{{ messages.__init__ }}][{{ range.__globals__ }}][{{ cycler is defined }}]"
      "[{{ lipsum is defined }}][{{ self is defined }}]");
  EXPECT_EQ(probe.render(Value::dict({{Value("messages"), Value::list({})}})), "[][][][False][False][False]");
  EXPECT_THROW(ChatTemplate("{% include 'x.j2' %}"), TemplateError);
  EXPECT_THROW(ChatTemplate("{% import 'x.j2' as x %}"), TemplateError);
}

TEST(TemplateSandbox, ALimitHitOnceDoesNotCarryIntoTheNextRender) {
  RenderOptions options;
  options.limits.maxLoopIterations = 100;
  ChatTemplate loop("{% for i in range(n) %}.{% endfor %}");
  EXPECT_THROW(loop.render(Value::dict({{Value("n"), Value(200)}}), options), TemplateError);
  EXPECT_EQ(loop.render(Value::dict({{Value("n"), Value(3)}}), options), "...");
}

}  // namespace
}  // namespace kivo::kit_local_lm_template
