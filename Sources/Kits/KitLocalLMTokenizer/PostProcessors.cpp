/*
 * Rewrites the id list of an encoded text in place, through a template, a step that changes
 * nothing, or a chain of such steps.
 */
#include "KitLocalLMTokenizer/PostProcessors.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

class TemplatePostProcessor final : public PostProcessor {
 public:
  explicit TemplatePostProcessor(std::vector<TemplatePiece> single) : single_(std::move(single)) {}
  void process(std::vector<TokenID>& ids, bool addSpecialTokens) const override {
    // Built apart from `ids`, which must stay intact while the template is walked, as each
    // sequence piece copies it in full.
    std::vector<TokenID> out;
    out.reserve(ids.size() + 8);
    for (const auto& piece : single_) {
      // The text's ids go in whatever addSpecialTokens says. With specials 1 and 2 around the
      // sequence, ids 5 6 become 1 5 6 2, or stay 5 6 without special tokens.
      if (piece.isSequence) {
        out.insert(out.end(), ids.begin(), ids.end());
      } else if (addSpecialTokens) {
        out.insert(out.end(), piece.specialIDs.begin(), piece.specialIDs.end());
      }
    }
    ids = std::move(out);
  }

 private:
  std::vector<TemplatePiece> single_;
};

class ByteLevelPostProcessor final : public PostProcessor {
 public:
  void process(std::vector<TokenID>&, bool) const override {}
};

class SequencePostProcessor final : public PostProcessor {
 public:
  explicit SequencePostProcessor(std::vector<std::unique_ptr<PostProcessor>> steps) : steps_(std::move(steps)) {}
  void process(std::vector<TokenID>& ids, bool addSpecialTokens) const override {
    // Later steps wrap what earlier ones produced, so a second template's tokens land outside the
    // first's.
    for (const auto& step : steps_) step->process(ids, addSpecialTokens);
  }

 private:
  std::vector<std::unique_ptr<PostProcessor>> steps_;
};

}  // namespace

std::unique_ptr<PostProcessor> makeTemplatePostProcessor(std::vector<TemplatePiece> single) {
  return std::make_unique<TemplatePostProcessor>(std::move(single));
}
std::unique_ptr<PostProcessor> makeByteLevelPostProcessor() { return std::make_unique<ByteLevelPostProcessor>(); }
std::unique_ptr<PostProcessor> makeSequencePostProcessor(std::vector<std::unique_ptr<PostProcessor>> steps) {
  return std::make_unique<SequencePostProcessor>(std::move(steps));
}

}  // namespace kivo::kit_local_lm_tokenizer
