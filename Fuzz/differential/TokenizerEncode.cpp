// Encodes and decodes texts with our tokenizer, for differential/tokenizer.mjs to compare with the
// reference library.
//
//   fuzz-tokenizer-encode TOKENIZER_DIR TEXTS_JSON
//
// TEXTS_JSON is a list of texts, each as the hex of its bytes. Prints one JSON document:
// {"vocabularySize": n, "results": [{"ids", "plainIds", "decoded", "decodedSkippingSpecials"}]}
// (the decoded texts as hex), or {"error": message} when the tokenizer does not load.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KitLocalLMTokenizer/Tokenizer.hpp"
#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "Platform/Foundation/Encoding.hpp"

namespace tok = kivo::kit_local_lm_tokenizer;

namespace {

std::string hex(std::string_view bytes) {
  return kivo::platform::foundation::hexEncode(kivo::platform::foundation::asBytes(bytes));
}

std::string unhex(std::string_view text) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(value(text[i]) * 16 + value(text[i + 1])));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz-tokenizer-encode TOKENIZER_DIR TEXTS_JSON\n";
    return 2;
  }
  std::ifstream textsFile(argv[2]);
  if (!textsFile) {
    std::cerr << "cannot read " << argv[2] << '\n';
    return 2;
  }
  const auto texts = nlohmann::json::parse(textsFile);
  std::shared_ptr<const tok::Tokenizer> tokenizer;
  try {
    tokenizer = tok::Tokenizer::loadFromDirectory(argv[1]);
  } catch (const tok::TokenizerError& error) {
    std::cout << nlohmann::json{{"error", error.what()}}.dump() << '\n';
    return 0;
  }
  nlohmann::json results = nlohmann::json::array();
  for (const auto& text : texts) {
    const std::string bytes = unhex(text.get<std::string>());
    const std::vector<tok::TokenID> ids = tokenizer->encode(bytes, true);
    results.push_back({{"ids", ids},
                       {"plainIds", tokenizer->encode(bytes, false)},
                       {"decoded", hex(tokenizer->decode(ids, false))},
                       {"decodedSkippingSpecials", hex(tokenizer->decode(ids, true))}});
  }
  std::cout << nlohmann::json{{"vocabularySize", tokenizer->vocabularySize()}, {"results", results}}.dump() << '\n';
  return 0;
}
