#pragma once

#include <cstdint>
#include <limits>

// The attention of one query head over cached keys and values. The AVX2 form is built for that
// instruction set alone and called only when the processor has it.
namespace kivo::kit_local_lm::attention {

struct Row {
  const float* query;   // headDim values
  const float* keys;    // the first key; the next is `stride` floats on
  const float* values;  // as keys
  std::int64_t stride;
  std::int64_t count;  // keys attended to
  std::int64_t headDim;
  float scale;
  float* scores;  // room for `count` floats
  float* out;     // headDim values: softmax(q . k * scale) weighted sum of the values
  // A logit beside the keys' scores that attends to nothing (an attention sink); -inf: none.
  float sink = -std::numeric_limits<float>::infinity();
};

using RowKernel = void (*)(const Row& row);

// The best the processor runs.
RowKernel rowKernel();

}  // namespace kivo::kit_local_lm::attention
