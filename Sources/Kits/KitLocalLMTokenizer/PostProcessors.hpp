#pragma once

// Post-processors: what wraps the ids of one encoded text. TemplateProcessing puts its special
// tokens around the text's ids when special tokens are asked for; ByteLevel only trims offsets,
// which this library does not keep, so it leaves the ids alone.

#include <memory>
#include <vector>

#include "KitLocalLMTokenizer/Vocabulary.hpp"

namespace kivo::kit_local_lm_tokenizer {

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  virtual void process(std::vector<TokenID>& ids, bool addSpecialTokens) const = 0;
};

// One item of a single-text template: either the ids of a special token or the text itself.
struct TemplatePiece {
  bool isSequence = false;
  std::vector<TokenID> specialIDs;
};

std::unique_ptr<PostProcessor> makeTemplatePostProcessor(std::vector<TemplatePiece> single);
std::unique_ptr<PostProcessor> makeByteLevelPostProcessor();
std::unique_ptr<PostProcessor> makeSequencePostProcessor(std::vector<std::unique_ptr<PostProcessor>> steps);

}  // namespace kivo::kit_local_lm_tokenizer
