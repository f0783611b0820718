#define PCRE2_CODE_UNIT_WIDTH 8
#include "KitLocalLMTokenizer/Regex.hpp"

#include <pcre2.h>

#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

constexpr std::size_t maxPatternBytes = 64 * 1024;
constexpr std::uint32_t matchLimit = 10'000'000;
constexpr std::uint32_t depthLimit = 100'000;
constexpr std::size_t jitStackBytes = 4 * 1024 * 1024;

// One match context and JIT stack per thread: a JIT stack must not be shared by two matches at once.
struct ThreadMatchState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  ThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(32 * 1024, jitStackBytes, nullptr);
    if (context != nullptr) {
      pcre2_set_match_limit(context, matchLimit);
      pcre2_set_depth_limit(context, depthLimit);
      if (stack != nullptr) pcre2_jit_stack_assign(context, nullptr, stack);
    }
  }
  ~ThreadMatchState() {
    if (stack != nullptr) pcre2_jit_stack_free(stack);
    if (context != nullptr) pcre2_match_context_free(context);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;
};

pcre2_match_context* threadMatchContext() {
  thread_local ThreadMatchState state;
  if (state.context == nullptr) throw TokenizerError("out of memory for a pattern match");
  return state.context;
}

// Match data of the thread, reused by every match: only the whole match's offsets are read, so a
// pattern with more groups than it holds still reports them (PCRE2 then answers 0, not a count).
pcre2_match_data* threadMatchData() {
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  if (holder.data == nullptr) throw TokenizerError("out of memory for a pattern match");
  return holder.data;
}

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// `\w` as the reference library's regex engine (Oniguruma) reads it: letters, marks, numbers and
// connector punctuation. PCRE2 10.42 leaves marks out, which splits words of scripts written with
// combining vowel signs (Devanagari, Thai, ...). `\W` inside a class is left to PCRE2.
std::string withUnicodeWordClass(std::string_view source) {
  constexpr std::string_view word = R"(\p{L}\p{M}\p{N}\p{Pc})";
  std::string out;
  out.reserve(source.size());
  bool inClass = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      char next = source[i + 1];
      if (next == 'w') {
        out += inClass ? std::string(word) : "[" + std::string(word) + "]";
      } else if (next == 'W' && !inClass) {
        out += "[^" + std::string(word) + "]";
      } else if (next == 'Q') {  // \Q...\E is literal text
        std::size_t end = source.find("\\E", i + 2);
        end = end == std::string_view::npos ? source.size() : end + 2;
        out.append(source.substr(i, end - i));
        i = end - 1;
        continue;
      } else {
        out += c;
        out += next;
      }
      ++i;
      continue;
    }
    if (!inClass && c == '[') {
      inClass = true;
      out += c;
      // A ']' first in a class (after an optional '^') is a member, not its end.
      if (i + 1 < source.size() && source[i + 1] == '^') out += source[++i];
      if (i + 1 < source.size() && source[i + 1] == ']') out += source[++i];
      continue;
    }
    if (inClass && c == '[' && i + 1 < source.size() && source[i + 1] == ':') {
      std::size_t end = source.find(":]", i + 2);
      if (end != std::string_view::npos) {
        out.append(source.substr(i, end + 2 - i));
        i = end + 1;
        continue;
      }
    }
    if (inClass && c == ']') inClass = false;
    out += c;
  }
  return out;
}

}  // namespace

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  bool jit = false;
  ~Compiled() { pcre2_code_free(code); }
};

Regex::Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

static Regex::Compiled* compileWith(std::string_view source, std::uint32_t extraOptions) {
  if (source.size() > maxPatternBytes) throw TokenizerError("pattern longer than 65536 bytes");
  if (!platform::unicode::isValidUTF8(source)) throw TokenizerError("pattern is not valid UTF-8");
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // A literal takes no character-class option.
  std::uint32_t options = PCRE2_UTF | PCRE2_NO_UTF_CHECK | extraOptions;
  std::string translated;
  if ((extraOptions & PCRE2_LITERAL) == 0) {
    options |= PCRE2_UCP;
    translated = withUnicodeWordClass(source);
    source = translated;
  }
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &errorCode,
                                   &errorOffset, nullptr);
  if (code == nullptr) {
    throw TokenizerError("pattern does not compile at offset " + std::to_string(errorOffset) + ": " +
                         errorText(errorCode));
  }
  auto* compiled = new Regex::Compiled{code, false};
  compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return compiled;
}

Regex Regex::pattern(std::string_view source) { return Regex(std::shared_ptr<const Compiled>(compileWith(source, 0))); }

Regex Regex::literal(std::string_view text) {
  return Regex(std::shared_ptr<const Compiled>(compileWith(text, PCRE2_LITERAL)));
}

void Regex::appendMatches(std::string_view subject, std::vector<MatchRange>& out) const {
  const pcre2_code* code = compiled_->code;
  pcre2_match_data* data = threadMatchData();
  pcre2_match_context* context = threadMatchContext();
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    int rc = compiled_->jit ? pcre2_jit_match(code, bytes, subject.size(), offset, 0, data, context)
                            : pcre2_match(code, bytes, subject.size(), offset, PCRE2_NO_UTF_CHECK, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) throw TokenizerError("pattern match failed: " + errorText(rc));
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
    std::size_t begin = vector[0];
    std::size_t end = vector[1];
    if (end < begin) end = begin;  // \K tricks; treat as empty
    if (end > begin) {
      out.push_back({begin, end});
      offset = end;
    } else {
      if (begin >= subject.size()) break;
      offset = begin + platform::unicode::decodeUTF8(subject, begin).length;
    }
  }
}

std::vector<MatchRange> Regex::matches(std::string_view subject) const {
  std::vector<MatchRange> out;
  appendMatches(subject, out);
  return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  std::vector<MatchRange> found;
  appendMatches(subject, found);
  if (found.empty()) return std::string(subject);
  std::string out;
  out.reserve(subject.size());
  std::size_t last = 0;
  for (const auto& range : found) {
    out.append(subject.substr(last, range.begin - last));
    out.append(replacement);
    last = range.end;
  }
  out.append(subject.substr(last));
  return out;
}

}  // namespace kivo::kit_local_lm_tokenizer
