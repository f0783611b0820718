// The parts the reference cannot show us: split behaviours it does not build, metaspace splitting,
// merge order and the model's options on a tiny vocabulary, decoding of ids without a text, and the
// refusal of files that are broken, unsupported or built to exhaust memory or time.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "KitLocalLMTokenizer/PreTokenizers.hpp"
#include "KitLocalLMTokenizer/Tokenizer.hpp"
#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_local_lm_tokenizer {
namespace {

namespace fs = std::filesystem;

// Ranges are byte offsets with `end` exclusive, whereas substr wants a length. They must have been
// made from this same text.
std::vector<std::string> texts(std::string_view text, const std::vector<MatchRange>& ranges) {
  std::vector<std::string> out;
  for (const auto& range : ranges) out.emplace_back(text.substr(range.begin, range.end - range.begin));
  return out;
}

TEST(SplitBehaviorTest, KeepsTheMatchesAsEachBehaviorSays) {
  const std::string text = "the-final--countdown";
  // The hyphens sit at bytes 3, 9 and 10. The last two touch, and that is where the behaviours
  // differ most.
  const auto matches = Regex::literal("-").matches(text);
  struct Case {
    SplitBehavior behavior;
    bool invert;
    std::vector<std::string> expected;
  };
  // `removed` leaves no empty piece between the touching hyphens. When merging with the previous
  // text, the hyphen at 10 has only another match before it and stands alone; when merging with
  // the next, the same happens to the one at 9. Only `contiguous` joins them into "--". Inverting
  // swaps the roles of matches and gaps, so `removed` then drops the words and keeps three
  // hyphens.
  const std::vector<Case> cases = {
      {SplitBehavior::removed, false, {"the", "final", "countdown"}},
      {SplitBehavior::isolated, false, {"the", "-", "final", "-", "-", "countdown"}},
      {SplitBehavior::mergedWithPrevious, false, {"the-", "final-", "-", "countdown"}},
      {SplitBehavior::mergedWithNext, false, {"the", "-final", "-", "-countdown"}},
      {SplitBehavior::contiguous, false, {"the", "-", "final", "--", "countdown"}},
      {SplitBehavior::removed, true, {"-", "-", "-"}},
  };
  for (const auto& c : cases) {
    // The trace shows the behaviour only as a number, so the first and last cases, which differ
    // just in `invert`, print the same one.
    SCOPED_TRACE(static_cast<int>(c.behavior));
    EXPECT_EQ(texts(text, splitRanges(text, matches, c.behavior, c.invert)), c.expected);
  }
}

TEST(RegexTest, FindsMatchesOfPatternsWithMoreGroupsThanItKeeps) {
  std::string source;
  // Builds "(a)(b)...(t)", twenty capture groups. However many of them are kept, the range of the
  // whole match must come out right.
  for (char c = 'a'; c <= 't'; ++c) source += std::string("(") + c + ")";
  const std::string text = "xx abcdefghijklmnopqrst yy abcdefghijklmnopqrst";
  auto found = Regex::pattern(source).matches(text);
  // An ASSERT, because the lines below index both matches. The first starts after "xx " at byte 3,
  // and the second runs to the end of the text at byte 47.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].begin, 3u);
  EXPECT_EQ(found[1].end, text.size());
}

// \w counts marks and connector punctuation as word characters, as the reference's regex engine
// does: a Devanagari or Thai word with its vowel signs stays one word. Escapes, classes and quoted
// text around it keep their meaning.
TEST(RegexTest, ReadsWordCharactersAsTheReferenceDoes) {
  struct Case {
    std::string pattern;
    std::string text;
    std::vector<std::string> expected;
  };
  // The later cases guard the places where widening \w could go astray. A "]" that comes first in
  // a class, or right after "^", is a member and does not close it, so the \w behind it is still
  // inside the class. In a raw string, \\w is an escaped backslash followed by the letter w, and
  // between \Q and \E everything is literal, so both of those must match only the two characters
  // "\w" and leave the vowel sign alone.
  const std::vector<Case> cases = {
      {R"(\w+)", "हिन्दी ไทย e\u0301t a\u203fb x_1", {"हिन्दी", "ไทย", "e\u0301t", "a\u203fb", "x_1"}},
      {R"(\w+|[^\w\s]+)", "नमस्ते, दुनिया!", {"नमस्ते", ",", "दुनिया", "!"}},
      {R"(\W+)", "हिन्दी - ไทย", {" - "}},
      {R"([]\w]+)", "a]ि b", {"a]ि", "b"}},
      {R"([^]\w]+)", "ि] ,b", {" ,"}},
      {R"([[:digit:]\w]+)", "9ि ,", {"9ि"}},
      {R"(\\w)", "a\\w", {"\\w"}},
      {R"(\Q\w\E)", "ि\\w", {"\\w"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(texts(c.text, Regex::pattern(c.pattern).matches(c.text)), c.expected);
  }
  // The pre-tokeniser must read word characters the same way as the patterns above, or the vowel
  // signs would break the first word apart. split() rewrites the list in place: spaces vanish and
  // the comma becomes a piece of its own.
  std::vector<PreToken> pieces = {{"हिन्दी का पाठ, ok", true}};
  makeWhitespacePreTokenizer()->split(pieces);
  std::vector<std::string> words;
  for (const auto& piece : pieces) words.push_back(piece.text);
  EXPECT_EQ(words, (std::vector<std::string>{"हिन्दी", "का", "पाठ", ",", "ok"}));
}

TEST(MetaspacePreTokenizerTest, SplitsBeforeEachMarkerAndPrependsAsTheSchemeSays) {
  struct Case {
    PrependScheme scheme;
    bool beginsInput;
    std::vector<std::string> expected;
  };
  // Both spaces of "hello  world" become markers, and a piece starts at each, so the first marker
  // stands alone and the second stays with "world". Only `first` depends on whether the piece
  // begins the input: `always` prepends even when it does not, and `never` leaves "hello" bare
  // even when it does.
  const std::vector<Case> cases = {
      {PrependScheme::always, false, {"\u2581hello", "\u2581", "\u2581world"}},
      {PrependScheme::first, true, {"\u2581hello", "\u2581", "\u2581world"}},
      {PrependScheme::first, false, {"hello", "\u2581", "\u2581world"}},
      {PrependScheme::never, true, {"hello", "\u2581", "\u2581world"}},
  };
  for (const auto& c : cases) {
    auto metaspace = makeMetaspacePreTokenizer("\u2581", c.scheme, true);
    std::vector<PreToken> pieces = {{"hello  world", c.beginsInput}};
    metaspace->split(pieces);
    std::vector<std::string> got;
    for (const auto& piece : pieces) got.push_back(piece.text);
    EXPECT_EQ(got, c.expected);
  }
}

// A tokenizer over `vocabulary` (ids in list order) with the given merges and model options, no
// pre-tokeniser: the whole text is one word.
nlohmann::json tinyTokenizer(const std::vector<std::string>& vocabulary, const std::vector<std::string>& merges,
                             const nlohmann::json& modelOptions = nlohmann::json::object()) {
  nlohmann::json vocab = nlohmann::json::object();
  // A text's place in the list is its id, so the lists in the tests must not repeat a text: the
  // later id would replace the earlier one.
  for (std::size_t id = 0; id < vocabulary.size(); ++id) vocab[vocabulary[id]] = id;
  nlohmann::json model = {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}};
  // Options are laid over the model last, so they can add keys such as unk_token and would also
  // replace any key set above.
  model.update(modelOptions);
  // Fuse joins the token texts with nothing between them, so decoded text in these tests is the
  // plain concatenation of the tokens.
  return {{"model", model}, {"added_tokens", nlohmann::json::array()}, {"decoder", {{"type", "Fuse"}}}};
}

std::vector<std::string> tokenTexts(const Tokenizer& tokenizer, std::string_view text) {
  std::vector<std::string> out;
  // An id without a text shows as "?" and so fails the comparison visibly, where reading an empty
  // optional would not.
  for (TokenID id : tokenizer.encode(text)) out.push_back(tokenizer.idToToken(id).value_or("?"));
  return out;
}

TEST(BPEModelTest, MergesByRankThenLeftmostAndHonoursTheModelOptions) {
  // "<0x78>" is the byte token for "x". There is none for "z", which lets one text show both a
  // fallback that works and one that does not.
  const std::vector<std::string> vocabulary = {"<unk>", "a", "b", "c", "ab", "bc", "abc", "aa", "<0x78>"};
  struct Case {
    std::string name;
    std::vector<std::string> merges;
    nlohmann::json options;
    std::string text;
    std::vector<std::string> expected;
  };
  // A merge's place in its list is its rank, lowest first. In "abc" with "b c" at rank 0, b and c
  // join before a and b can, leaving "a" and "bc"; only the extra merge "a bc" completes the word.
  // In the ignore_merges cases "abc" is itself in the vocabulary: with the option on it is taken
  // whole, and with it off the merges stop at "ab" and "c". Without an unk_token, an unknown
  // character yields no token at all.
  const std::vector<Case> cases = {
      {"lower rank first", {"b c", "a b", "a bc"}, nlohmann::json::object(), "abc", {"abc"}},
      {"rank beats position", {"b c", "a b"}, nlohmann::json::object(), "abc", {"a", "bc"}},
      {"leftmost among equals", {"a a"}, nlohmann::json::object(), "aaa", {"aa", "a"}},
      {"whole word kept", {"a b"}, {{"ignore_merges", true}}, "abc", {"abc"}},
      {"whole word merged", {"a b"}, {{"ignore_merges", false}}, "abc", {"ab", "c"}},
      {"unknowns fused", {}, {{"unk_token", "<unk>"}, {"fuse_unk", true}}, "a\u00e9\u00e9b", {"a", "<unk>", "b"}},
      {"unknowns apart", {}, {{"unk_token", "<unk>"}}, "a\u00e9\u00e9", {"a", "<unk>", "<unk>"}},
      {"byte fallback", {}, {{"unk_token", "<unk>"}, {"byte_fallback", true}}, "xz", {"<0x78>", "<unk>"}},
      {"unknown dropped", {}, nlohmann::json::object(), "azb", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tokenizer = Tokenizer::fromJSON(tinyTokenizer(vocabulary, c.merges, c.options).dump());
    EXPECT_EQ(tokenTexts(*tokenizer, c.text), c.expected);
  }
}

TEST(BPEModelTest, TakesMergesGivenAsPairs) {
  auto json = tinyTokenizer({"a", "b", "ab"}, {});
  // The explicit array() is needed: a bare list of two strings could be read by the JSON library
  // as an object with key "a" and value "b".
  json["model"]["merges"] = nlohmann::json::array({nlohmann::json::array({"a", "b"})});
  EXPECT_EQ(tokenTexts(*Tokenizer::fromJSON(json.dump()), "ab"), std::vector<std::string>{"ab"});
}

TEST(TokenizerDecodeTest, LeavesOutIdsWithoutTextAndSpecialsWhenAsked) {
  auto json = tinyTokenizer({"a", "b"}, {});
  // Id 5 lies beyond the vocabulary's 0 and 1, which leaves 2, 3 and 4 as ids without a text.
  json["added_tokens"] = {{{"id", 5}, {"content", "<eos>"}, {"special", true}}};
  auto tokenizer = Tokenizer::fromJSON(json.dump(), R"({"eos_token": {"content": "<eos>"}, "bos_token": null})");
  // The size is the highest id plus one, gaps included: 6, although only three tokens exist.
  EXPECT_EQ(tokenizer->vocabularySize(), 6u);
  EXPECT_EQ(tokenizer->idToToken(3), std::nullopt);
  EXPECT_EQ(tokenizer->tokenToId("<eos>"), 5);
  EXPECT_EQ(tokenizer->eosToken(), "<eos>");
  EXPECT_EQ(tokenizer->bosToken(), std::nullopt);
  // Mixes known ids with a gap (3), a negative id (-1) and one past the end (99). Decoding passes
  // over those three without throwing, and over the special 5 as well when asked.
  std::vector<TokenID> ids = {0, 3, -1, 1, 5, 99};
  EXPECT_EQ(tokenizer->decode(ids), "ab<eos>");
  EXPECT_EQ(tokenizer->decode(ids, true), "ab");
}

TEST(TokenizerLoadTest, RefusesBrokenUnsupportedAndOversizedFiles) {
  auto base = tinyTokenizer({"a", "b", "ab"}, {"a b"});
  auto nested = nlohmann::json{{"type", "NFC"}};
  // Wraps the NFC step in twelve Sequences, one inside the other, for the "deep nesting" case.
  for (int depth = 0; depth < 12; ++depth) nested = {{"type", "Sequence"}, {"normalizers", {nested}}};
  struct Case {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::string message;
  };
  // Each case makes one change to a small tokenizer and names a fragment of the message expected
  // for it. The two large ids meet different checks: 1 << 25 is 33554432 and out of range, while 1
  // << 20 is within range but far too high for a vocabulary of four tokens. The length cases sit
  // one byte above their limits, 513 against 512 and 65 against 64.
  const std::vector<Case> cases = {
      {"other model", [](auto& j) { j["model"]["type"] = "Unigram"; }, "unsupported tokenizer model \"Unigram\""},
      {"merge of three", [](auto& j) { j["model"]["merges"] = {"a b c"}; }, "is not two texts split by one space"},
      {"huge id", [](auto& j) { j["model"]["vocab"]["z"] = 1 << 25; }, "token id 33554432 out of range"},
      {"sparse ids", [](auto& j) { j["model"]["vocab"]["z"] = 1 << 20; }, "token ids are too sparse"},
      {"long added token",
       [](auto& j) {
         j["added_tokens"] = {{{"id", 3}, {"content", std::string(513, 'x')}}};
       },
       "added token longer than 512 bytes"},
      {"long replacement",
       [](auto& j) {
         j["normalizer"] = {{"type", "Replace"}, {"pattern", {{"String", "a"}}}, {"content", std::string(65, 'x')}};
       },
       "content longer than 64 bytes"},
      {"negative id",
       [](auto& j) {
         j["added_tokens"] = {{{"id", -1}, {"content", "x"}}};
       },
       "out of range"},
      {"unknown step",
       [](auto& j) {
         j["pre_tokenizer"] = {{"type", "Punctuation"}};
       },
       "unsupported pre_tokenizer"},
      {"bad pattern",
       [](auto& j) {
         j["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"Regex", "(a"}}}};
       },
       "pattern does not compile"},
      {"deep nesting", [&](auto& j) { j["normalizer"] = nested; }, "nested too deeply"},
      {"template of unknown token",
       [](auto& j) {
         j["post_processor"] = {{"type", "TemplateProcessing"}, {"single", {{{"SpecialToken", {{"id", "<s>"}}}}}}};
       },
       "template special token \"<s>\" is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case changes its own copy, so no change carries over into the next one.
    auto json = base;
    c.change(json);
    try {
      Tokenizer::fromJSON(json.dump());
      // Reached only when loading succeeded. An exception of another type is not caught here, and
      // GoogleTest reports it as a failure of the test.
      ADD_FAILURE() << "loaded";
    } catch (const TokenizerError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // JSON cut short, in the tokenizer or in its config, must surface as TokenizerError and not as
  // the JSON library's own exception. The second call passes a good tokenizer so that only the
  // config can be at fault.
  EXPECT_THROW(Tokenizer::fromJSON("{\"model\": "), TokenizerError);
  EXPECT_THROW(Tokenizer::fromJSON(base.dump(), "[1, 2"), TokenizerError);
  EXPECT_THROW(Tokenizer::loadFromDirectory(test::makeTempDirectory("empty")), TokenizerError);
}

TEST(TokenizerLoadTest, StopsAPatternThatBacktracksWithoutEnd) {
  auto json = tinyTokenizer({"a", "b"}, {});
  // A run of n letters can be divided into "a" and "aa" in a number of ways that grows like the
  // Fibonacci numbers: 5 ways for four letters, 8 for five. The "b" at the end of the text makes
  // "$" fail after each of them, so 5000 letters could never be tried out in full.
  json["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"Regex", "(a|aa)+$"}}}, {"behavior", "Isolated"}};
  // The pattern itself compiles, so loading succeeds and the error has to come from encode().
  auto tokenizer = Tokenizer::fromJSON(json.dump());
  EXPECT_THROW(tokenizer->encode(std::string(5000, 'a') + "b"), TokenizerError);
}

// The clean-up of spaces before punctuation is lossy: it runs only when the config asks for it.
TEST(TokenizerDecodeTest, CleansUpSpacesOnlyWhenTheConfigSaysSo) {
  auto json = tinyTokenizer({"a", " ", ",", "'", "s"}, {});
  const std::vector<TokenID> ids = {0, 1, 2, 1, 3, 4};  // "a , 's"
  // No config and a config without the key must both leave the text alone. With the key set, the
  // spaces before "," and before "'s" both go.
  EXPECT_EQ(Tokenizer::fromJSON(json.dump())->decode(ids), "a , 's");
  EXPECT_EQ(Tokenizer::fromJSON(json.dump(), "{}")->decode(ids), "a , 's");
  EXPECT_EQ(Tokenizer::fromJSON(json.dump(), R"({"clean_up_tokenization_spaces": true})")->decode(ids), "a,'s");
}

// U+FEFF is neither white space nor dropped: it comes back from its byte-fallback tokens.
TEST(TokenizerDecodeTest, KeepsAByteOrderMarkThroughByteFallback) {
  auto tokenizer = Tokenizer::loadFromDirectory(fs::path(KIVO_TEST_SOURCE_DIR) / "KitLocalLMTokenizerTests" /
                                                "fixtures" / "metaspace");
  auto ids = tokenizer->encode("\ufeffhello \ufeff", false);
  // U+FEFF is EF BB BF in UTF-8, so its first byte token is "<0xEF>". at() throws if the list is
  // too short, where [] would read past its end.
  EXPECT_EQ(tokenizer->idToToken(ids.at(1)), "<0xEF>");
  EXPECT_EQ(tokenizer->decode(ids), "\ufeffhello \ufeff");
}

// Threads that find the word cache busy tokenise without it: every thread gets the same ids.
TEST(TokenizerThreadsTest, EncodesAlikeFromSeveralThreadsAtOnce) {
  auto tokenizer = Tokenizer::loadFromDirectory(fs::path(KIVO_TEST_SOURCE_DIR) / "KitLocalLMTokenizerTests" /
                                                "fixtures" / "metaspace");
  std::string text;
  // Three phrases take turns, so the same words come back hundreds of times and the threads keep
  // asking for the same entries.
  for (int i = 0; i < 2000; ++i)
    text += (i % 3 == 0 ? "hello world " : i % 3 == 1 ? "the <sep> fix " : "Hello, w\u00e9! ");
  // Worked out on one thread before the others start, as the yardstick for all of them.
  const auto expected = tokenizer->encode(text);
  // Sized before any thread starts and not resized afterwards, since each thread holds a reference
  // to its own element. No two threads write to the same one, so no lock is needed.
  std::vector<std::vector<TokenID>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      // Each round overwrites the last, so the comparison at the end sees the fifth result of
      // every thread.
      for (int round = 0; round < 5; ++round) result = tokenizer->encode(text);
    });
  }
  // Joining comes before the results are read, and a std::thread destroyed while still joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace kivo::kit_local_lm_tokenizer
