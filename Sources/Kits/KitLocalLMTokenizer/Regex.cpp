// Compiles tokenizer patterns with PCRE2 and finds or replaces their matches. PCRE2's functions
// are bound from the shared library on first use into one table that the calls go through.
// compileWith checks and compiles a pattern and then tries the JIT; if that fails, the interpreter
// runs the same code. matches and replaceAll both rest on appendMatches. What a match writes to
// belongs to the calling thread, so threads can share a Regex. The width macro must come before
// pcre2.h, as it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "KitLocalLMTokenizer/Regex.hpp"

#include <pcre2.h>

#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

// The functions of PCRE2 that patterns call, typed as its header declares them. The library is
// loaded when the first pattern is compiled, so a run that tokenizes nothing never maps it.
struct PCRE2Library {
  decltype(&::pcre2_compile) compile;
  decltype(&::pcre2_code_free) codeFree;
  decltype(&::pcre2_jit_compile) jitCompile;
  decltype(&::pcre2_get_error_message) getErrorMessage;
  decltype(&::pcre2_match_context_create) matchContextCreate;
  decltype(&::pcre2_match_context_free) matchContextFree;
  decltype(&::pcre2_set_match_limit) setMatchLimit;
  decltype(&::pcre2_set_depth_limit) setDepthLimit;
  decltype(&::pcre2_jit_stack_create) jitStackCreate;
  decltype(&::pcre2_jit_stack_assign) jitStackAssign;
  decltype(&::pcre2_jit_stack_free) jitStackFree;
  decltype(&::pcre2_match_data_create) matchDataCreate;
  decltype(&::pcre2_match_data_free) matchDataFree;
  decltype(&::pcre2_match) match;
  decltype(&::pcre2_jit_match) jitMatch;
  decltype(&::pcre2_get_ovector_pointer) getOvectorPointer;
};

// The symbols are looked up by name, so each carries the _8 suffix that the header's macros add
// for 8-bit code units. Each name must belong to the function its field is typed after.
PCRE2Library loadPCRE2() {
  const platform::foundation::SharedLibrary library("libpcre2-8.so.0");
  PCRE2Library pcre2{};
  library.bind(pcre2.compile, "pcre2_compile_8");
  library.bind(pcre2.codeFree, "pcre2_code_free_8");
  library.bind(pcre2.jitCompile, "pcre2_jit_compile_8");
  library.bind(pcre2.getErrorMessage, "pcre2_get_error_message_8");
  library.bind(pcre2.matchContextCreate, "pcre2_match_context_create_8");
  library.bind(pcre2.matchContextFree, "pcre2_match_context_free_8");
  library.bind(pcre2.setMatchLimit, "pcre2_set_match_limit_8");
  library.bind(pcre2.setDepthLimit, "pcre2_set_depth_limit_8");
  library.bind(pcre2.jitStackCreate, "pcre2_jit_stack_create_8");
  library.bind(pcre2.jitStackAssign, "pcre2_jit_stack_assign_8");
  library.bind(pcre2.jitStackFree, "pcre2_jit_stack_free_8");
  library.bind(pcre2.matchDataCreate, "pcre2_match_data_create_8");
  library.bind(pcre2.matchDataFree, "pcre2_match_data_free_8");
  library.bind(pcre2.match, "pcre2_match_8");
  library.bind(pcre2.jitMatch, "pcre2_jit_match_8");
  library.bind(pcre2.getOvectorPointer, "pcre2_get_ovector_pointer_8");
  return pcre2;
}

// Throws TokenizerError when the library cannot be loaded; a later call tries again.
const PCRE2Library& pcre2() {
  try {
    static const PCRE2Library library = loadPCRE2();
    return library;
  } catch (const platform::foundation::SharedLibraryError& error) {
    throw TokenizerError(error.what());
  }
}

// Measured before \w is expanded, so PCRE2 can receive a longer text: a 2-byte \w outside a class
// grows to 23 bytes.
constexpr std::size_t maxPatternBytes = 64 * 1024;
// The match limit bounds backtracking in both the JIT and the interpreter. The depth limit acts in
// the interpreter alone; JIT code ignores it and is bounded by its stack.
constexpr std::uint32_t matchLimit = 10'000'000;
constexpr std::uint32_t depthLimit = 100'000;
constexpr std::size_t jitStackBytes = 4 * 1024 * 1024;

// One match context and JIT stack per thread: a JIT stack must not be shared by two matches at once.
struct ThreadMatchState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  ThreadMatchState() {
    context = pcre2().matchContextCreate(nullptr);
    stack = pcre2().jitStackCreate(32 * 1024, jitStackBytes, nullptr);
    if (context != nullptr) {
      pcre2().setMatchLimit(context, matchLimit);
      pcre2().setDepthLimit(context, depthLimit);
      // With a null callback PCRE2 takes the third argument as the stack itself. If no stack could
      // be created, JIT matches use the 32 KiB that PCRE2 takes from the machine stack.
      if (stack != nullptr) pcre2().jitStackAssign(context, nullptr, stack);
    }
  }
  ~ThreadMatchState() {
    if (stack != nullptr) pcre2().jitStackFree(stack);
    if (context != nullptr) pcre2().matchContextFree(context);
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
    pcre2_match_data* data = pcre2().matchDataCreate(16, nullptr);
    ~Holder() { pcre2().matchDataFree(data); }
  };
  thread_local Holder holder;
  if (holder.data == nullptr) throw TokenizerError("out of memory for a pattern match");
  return holder.data;
}

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2().getErrorMessage(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// `\w` as the reference library's regex engine (Oniguruma) reads it: letters, marks, numbers and
// connector punctuation. PCRE2 10.42 leaves marks out, which splits words of scripts written with
// combining vowel signs (Devanagari, Thai, ...). `\W` inside a class is left to PCRE2.
std::string withUnicodeWordClass(std::string_view source) {
  constexpr std::string_view word = R"(\p{L}\p{M}\p{N}\p{Pc})";
  std::string out;
  out.reserve(source.size());
  // Decides the form of the expansion: \w+ becomes [\p{L}\p{M}\p{N}\p{Pc}]+, while in [\w-] the
  // four properties go in without brackets of their own.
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
        // The quoted run is copied whole, so a \w in it stays two literal characters. In \Qa\w\E
        // the \E is found at 5, end becomes 7 and i becomes 6, which the loop's increment moves
        // past the run.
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
    // A POSIX name is copied in one go, or its ] would be taken for the end of the class. In
    // [[:alpha:]] the name spans 1 to 9 and the ] at 10 closes.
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
  ~Compiled() { pcre2().codeFree(code); }
};

Regex::Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

// Returns an owning raw pointer, which both callers hand to a shared_ptr at once. UTF-8 is checked
// here because PCRE2_NO_UTF_CHECK makes PCRE2 skip its own check, and compiling ill-formed text
// would then be undefined.
static Regex::Compiled* compileWith(std::string_view source, std::uint32_t extraOptions) {
  if (source.size() > maxPatternBytes) throw TokenizerError("pattern longer than 65536 bytes");
  if (!platform::unicode::isValidUTF8(source)) throw TokenizerError("pattern is not valid UTF-8");
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // A literal takes no character-class option.
  std::uint32_t options = PCRE2_UTF | PCRE2_NO_UTF_CHECK | extraOptions;
  std::string translated;
  // A literal stays untranslated, since its \w means a backslash and a w. For a pattern, source
  // now views the local translated string, so error offsets count in the translated text.
  if ((extraOptions & PCRE2_LITERAL) == 0) {
    options |= PCRE2_UCP;
    translated = withUnicodeWordClass(source);
    source = translated;
  }
  pcre2_code* code = pcre2().compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &errorCode,
                                     &errorOffset, nullptr);
  if (code == nullptr) {
    throw TokenizerError("pattern does not compile at offset " + std::to_string(errorOffset) + ": " +
                         errorText(errorCode));
  }
  auto* compiled = new Regex::Compiled{code, false};
  compiled->jit = pcre2().jitCompile(code, PCRE2_JIT_COMPLETE) == 0;
  return compiled;
}

Regex Regex::pattern(std::string_view source) { return Regex(std::shared_ptr<const Compiled>(compileWith(source, 0))); }

Regex Regex::literal(std::string_view text) {
  return Regex(std::shared_ptr<const Compiled>(compileWith(text, PCRE2_LITERAL)));
}

void Regex::appendMatches(std::string_view subject, std::vector<MatchRange>& out) const {
  const PCRE2Library& library = pcre2();
  const pcre2_code* code = compiled_->code;
  pcre2_match_data* data = threadMatchData();
  pcre2_match_context* context = threadMatchContext();
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    // Neither call checks the subject's UTF-8, so subject has to be valid and offset has to stand
    // on a character boundary. Negative codes other than no match, such as a limit reached, throw
    // below.
    int rc = compiled_->jit ? library.jitMatch(code, bytes, subject.size(), offset, 0, data, context)
                            : library.match(code, bytes, subject.size(), offset, PCRE2_NO_UTF_CHECK, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) throw TokenizerError("pattern match failed: " + errorText(rc));
    const PCRE2_SIZE* vector = library.getOvectorPointer(data);
    std::size_t begin = vector[0];
    std::size_t end = vector[1];
    if (end < begin) end = begin;  // \K tricks; treat as empty
    if (end > begin) {
      out.push_back({begin, end});
      offset = end;
    } else {
      // Moves on by a whole character, or the same empty match would be found forever. With a* on
      // "baac": empty at 0, 1 to 3 stored, empty at 3, and empty at 4, the end, which stops the
      // loop.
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
  // Relies on ascending ranges without overlap, so that begin is not below last. Replacing - by +
  // in "a-b" finds 1 to 2 and yields "a+b".
  for (const auto& range : found) {
    out.append(subject.substr(last, range.begin - last));
    out.append(replacement);
    last = range.end;
  }
  out.append(subject.substr(last));
  return out;
}

}  // namespace kivo::kit_local_lm_tokenizer
