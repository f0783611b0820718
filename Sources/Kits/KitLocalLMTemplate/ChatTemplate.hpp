#pragma once

// A sandboxed chat-template engine: the Jinja subset that model chat templates are written in,
// configured as the model hub's library renders them (blocks trim the newline after them and strip
// their own line's indentation; `tojson`, `raise_exception` and `strftime_now` as that library
// defines them). A template reaches nothing outside the values it is given: there is no I/O, no
// attribute beyond the value kinds, and every render is bounded by `TemplateLimits`.
//
// The language: text, {{ output }}, {% statements %}, {# comments #}, `-` / `+` whitespace marks;
// if / elif / else, for (with `if` filter, else, unpacking, loop.index/index0/revindex/revindex0/
// first/last/length/previtem/nextitem/cycle, break, continue), set (names, tuples, namespace
// attributes, blocks), macro (defaults, keywords, varargs/kwargs, caller), call, filter blocks and
// generation blocks; literals with Python's string escapes, lists, tuples, dicts; + - * / // % ** ~,
// comparisons (chained), in / not in, and / or / not, `x if c else y`, `is [not] test`, attribute,
// item and slice access. Filters: abs attr capitalize count d default dictsort e escape first float
// indent int items join last length list lower map max min reject rejectattr replace reverse round
// safe select selectattr sort string sum title tojson trim unique upper. Tests: boolean callable
// defined divisibleby eq/== escaped even false float ge gt in integer iterable le lower lt mapping
// ne none number odd sameas sequence string true undefined upper. Methods: str split rsplit strip
// lstrip rstrip startswith endswith upper lower title capitalize replace find rfind count join
// splitlines isdigit isalpha isalnum isspace islower isupper; dict get items keys values copy; list
// index count copy. Globals: range dict namespace raise_exception strftime_now.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KitLocalLMTemplate/TemplateError.hpp"
#include "KitLocalLMTemplate/Value.hpp"

namespace kivo::kit_local_lm_template {

namespace detail {
struct Program;
}

struct TemplateLimits {
  std::size_t maxOutputBytes = 8 * 1024 * 1024;   // the rendered text and every string built on the way
  std::size_t maxLoopIterations = 1'000'000;      // for-loop turns and filter steps over lists, per render
  std::size_t maxRangeLength = 100'000;           // items of one range()
  std::size_t maxRecursionDepth = 256;            // nesting of statements, expressions and macro calls
  std::size_t maxBuiltBytes = 256 * 1024 * 1024;  // all text built on the way (output, joins, captures), per render
};

struct RenderOptions {
  TemplateLimits limits;
  // The time strftime_now() formats (in the local time zone); the system clock when left out.
  std::optional<std::chrono::system_clock::time_point> now;
};

class ChatTemplate {
 public:
  // Parses the template; throws TemplateError on a syntax error (with its line).
  explicit ChatTemplate(std::string_view source, const TemplateLimits& limits = {});
  ~ChatTemplate();
  ChatTemplate(const ChatTemplate&) = default;
  ChatTemplate& operator=(const ChatTemplate&) = default;
  ChatTemplate(ChatTemplate&&) noexcept = default;
  ChatTemplate& operator=(ChatTemplate&&) noexcept = default;

  // Renders with the entries of `context` (a dict) as the template's variables. Throws
  // TemplateError when the template fails, calls raise_exception or hits a limit.
  std::string render(const Value& context, const RenderOptions& options = {}) const;

 private:
  std::shared_ptr<const detail::Program> program_;
};

// Renders a chat prompt as the hub library does: the template sees `messages`, `tools` (none when
// left out), `documents` (none unless `extraContext` has it), `add_generation_prompt` and every
// entry of `extraContext` (a dict or none: special tokens such as `bos_token`, switches such as
// `enable_thinking`). The named arguments win over entries of the same name in `extraContext`.
std::string renderChatTemplate(const ChatTemplate& chatTemplate, const Value& messages,
                               const std::optional<Value>& tools, bool addGenerationPrompt, const Value& extraContext,
                               const RenderOptions& options = {});
std::string renderChatTemplate(std::string_view templateSource, const Value& messages,
                               const std::optional<Value>& tools, bool addGenerationPrompt, const Value& extraContext,
                               const RenderOptions& options = {});

}  // namespace kivo::kit_local_lm_template
