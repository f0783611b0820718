/*
 * Implements the decoding steps behind the factory functions at the end. Each step rewrites the
 * caller's list in place and keeps no state between calls, so what a step sees depends on the
 * steps before it in a sequence. The byte-level and byte-fallback steps gather bytes across
 * neighbouring pieces before repairing them as UTF-8, since one character may be spread over
 * several tokens. The others, except the joining step, treat each piece on its own.
 */
#include "KitLocalLMTokenizer/Decoders.hpp"

#include "KitLocalLMTokenizer/ByteLevelAlphabet.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

class ByteLevelDecoder final : public Decoder {
 public:
  explicit ByteLevelDecoder(std::shared_ptr<const std::unordered_set<std::string>> addedTokens)
      : addedTokens_(std::move(addedTokens)) {}
  void decode(std::vector<std::string>& pieces) const override {
    const auto& alphabet = ByteLevelAlphabet::shared();
    std::vector<std::string> out;
    std::string bytes;
    // Tells an open run from an empty one: a run made only of empty pieces still yields one output
    // piece.
    bool pending = false;
    auto flush = [&] {
      if (!pending) return;
      out.push_back(platform::unicode::repairUTF8(bytes));
      bytes.clear();
      pending = false;
    };
    for (auto& piece : pieces) {
      if (addedTokens_ && addedTokens_->contains(piece)) {
        // The run must be closed first, or the added token would come out ahead of the text before
        // it.
        flush();
        out.push_back(std::move(piece));
        continue;
      }
      pending = true;
      std::size_t offset = 0;
      while (offset < piece.size()) {
        auto scalar = platform::unicode::decodeUTF8(piece, offset);
        // A reported length of 0 counts as one byte, so the loop always advances.
        std::size_t length = scalar.length == 0 ? 1 : scalar.length;
        if (auto byte = alphabet.byteOf(scalar.value); byte && scalar.valid) {
          bytes.push_back(static_cast<char>(*byte));
        } else {
          // Text that is not in the alphabet is kept as its own bytes and joins the same run.
          bytes.append(piece, offset, length);
        }
        offset += length;
      }
    }
    flush();
    pieces = std::move(out);
  }

 private:
  std::shared_ptr<const std::unordered_set<std::string>> addedTokens_;
};

class MetaspaceDecoder final : public Decoder {
 public:
  // The pattern is built from the member, as the parameter has been moved from by then;
  // replacement_ must therefore stay declared before pattern_.
  MetaspaceDecoder(std::string replacement, PrependScheme scheme)
      : replacement_(std::move(replacement)), scheme_(scheme), pattern_(Regex::literal(replacement_)) {}
  void decode(std::vector<std::string>& pieces) const override {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      pieces[i] = pattern_.replaceAll(pieces[i], " ");
      // Only the first piece loses a space, and only one: with "_" as the replacement, "_Hello"
      // and "_world" become "Hello" and " world".
      if (i == 0 && scheme_ != PrependScheme::never && pieces[i].starts_with(' ')) pieces[i].erase(0, 1);
    }
  }

 private:
  std::string replacement_;
  PrependScheme scheme_;
  Regex pattern_;
};

// Reads a piece of the exact form "<0xXX>", in either letter case: "<0x0A>" gives 0 * 16 + 10 =
// 10. Anything else is ordinary text.
std::optional<unsigned char> byteToken(const std::string& piece) {
  if (piece.size() != 6 || !piece.starts_with("<0x") || piece.back() != '>') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  int high = hex(piece[3]);
  int low = hex(piece[4]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

class ByteFallbackDecoder final : public Decoder {
 public:
  void decode(std::vector<std::string>& pieces) const override {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    // Bytes of the current run of byte tokens. The run is repaired as a whole, so "<0xC3>" and
    // "<0xA9>" give one "é"; repaired singly, each would be ill-formed.
    std::string bytes;
    for (auto& piece : pieces) {
      if (auto byte = byteToken(piece)) {
        bytes.push_back(static_cast<char>(*byte));
        continue;
      }
      if (!bytes.empty()) {
        out.push_back(platform::unicode::repairUTF8(bytes));
        bytes.clear();
      }
      out.push_back(std::move(piece));
    }
    // A run that reaches the end of the list has no following piece to close it.
    if (!bytes.empty()) out.push_back(platform::unicode::repairUTF8(bytes));
    pieces = std::move(out);
  }
};

class FuseDecoder final : public Decoder {
 public:
  void decode(std::vector<std::string>& pieces) const override {
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    // The list always ends up with one piece, an empty one if there were none; later steps then
    // work on the whole text.
    pieces.assign(1, std::move(joined));
  }
};

class StripDecoder final : public Decoder {
 public:
  StripDecoder(std::string content, std::size_t start, std::size_t stop)
      : content_(std::move(content)), start_(start), stop_(stop) {}
  void decode(std::vector<std::string>& pieces) const override {
    if (content_.empty()) return;
    for (auto& piece : pieces) {
      std::size_t begin = 0;
      // begin moves only past a full match, so it never exceeds the piece's size, which compare
      // requires of its position.
      for (std::size_t i = 0; i < start_ && piece.compare(begin, content_.size(), content_) == 0; ++i) {
        begin += content_.size();
      }
      std::size_t end = piece.size();
      // The first test keeps the trailing trim off what the leading trim took and stops end from
      // wrapping below zero. With content " ", start 1 and stop 1, the piece " " gives begin 1 and
      // end 1; 1 >= 2 fails and the result is empty.
      for (std::size_t i = 0; i < stop_ && end >= begin + content_.size() &&
                              piece.compare(end - content_.size(), content_.size(), content_) == 0;
           ++i) {
        end -= content_.size();
      }
      piece = piece.substr(begin, end - begin);
    }
  }

 private:
  std::string content_;
  std::size_t start_;
  std::size_t stop_;
};

class ReplaceDecoder final : public Decoder {
 public:
  ReplaceDecoder(Regex pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
  void decode(std::vector<std::string>& pieces) const override {
    // Matches are sought within each piece, so text spread over two pieces is found only if an
    // earlier step has joined them.
    for (auto& piece : pieces) piece = pattern_.replaceAll(piece, content_);
  }

 private:
  Regex pattern_;
  std::string content_;
};

class SequenceDecoder final : public Decoder {
 public:
  explicit SequenceDecoder(std::vector<std::unique_ptr<Decoder>> steps) : steps_(std::move(steps)) {}
  void decode(std::vector<std::string>& pieces) const override {
    // Order matters: each step receives the list as the previous one left it. With no steps the
    // list is unchanged.
    for (const auto& step : steps_) step->decode(pieces);
  }

 private:
  std::vector<std::unique_ptr<Decoder>> steps_;
};

}  // namespace

std::unique_ptr<Decoder> makeByteLevelDecoder(std::shared_ptr<const std::unordered_set<std::string>> addedTokens) {
  return std::make_unique<ByteLevelDecoder>(std::move(addedTokens));
}
std::unique_ptr<Decoder> makeMetaspaceDecoder(std::string replacement, PrependScheme scheme) {
  return std::make_unique<MetaspaceDecoder>(std::move(replacement), scheme);
}
std::unique_ptr<Decoder> makeByteFallbackDecoder() { return std::make_unique<ByteFallbackDecoder>(); }
std::unique_ptr<Decoder> makeFuseDecoder() { return std::make_unique<FuseDecoder>(); }
std::unique_ptr<Decoder> makeStripDecoder(std::string content, std::size_t start, std::size_t stop) {
  return std::make_unique<StripDecoder>(std::move(content), start, stop);
}
std::unique_ptr<Decoder> makeReplaceDecoder(Regex pattern, std::string content) {
  return std::make_unique<ReplaceDecoder>(std::move(pattern), std::move(content));
}
std::unique_ptr<Decoder> makeSequenceDecoder(std::vector<std::unique_ptr<Decoder>> steps) {
  return std::make_unique<SequenceDecoder>(std::move(steps));
}

}  // namespace kivo::kit_local_lm_tokenizer
