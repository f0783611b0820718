// gemma4's vision tower: patches embedded linearly beside a learnt embedding of their column and
// row, blocks of sandwich-normed attention over the whole image and a GELU-gated MLP, the patches
// averaged over each pooling_kernel_size² block, and the pooled features normed and projected into
// the language model's width (embed_vision).

#include <algorithm>
#include <cmath>

#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLM/VisionTower.hpp"

namespace kivo::kit_local_lm {

namespace {

// Marked noreturn so that a check can end in a call to it without a return after it.
[[noreturn]] void fail(const std::string& message) { throw RuntimeFailure(message); }

// GELU's tanh approximation, as MLX's gelu_approx computes it.
float geluTanh(float x) {
  constexpr float k = 0.7978845608028654f;  // sqrt(2 / pi)
  // The tanh term goes to 1 for large x, so x passes through, and to -1 for very negative x, so
  // the result fades to zero. At x = 1 the argument of tanh is about 0.834 and the result about
  // 0.841.
  return 0.5f * x * (1.0f + std::tanh(k * (x + 0.044715f * x * x * x)));
}

// The norms inside attention use a fixed epsilon, not the config's.
constexpr float kHeadNormEps = 1e-6f;

// Works in place on consecutive rows of `width` values, dividing each by its root mean square and
// then scaling by `weight`. An empty weight means no scaling. The row {3, 4} has a mean square of
// 12.5 and becomes about {0.85, 1.13}.
void rmsRows(std::span<float> x, std::int64_t width, std::span<const float> weight, float eps) {
  const auto rows = static_cast<std::int64_t>(x.size()) / width;
  for (std::int64_t r = 0; r < rows; ++r) {
    float* row = x.data() + r * width;
    double squares = 0;
    for (std::int64_t i = 0; i < width; ++i) squares += static_cast<double>(row[i]) * row[i];
    // The epsilon sits inside the root, so a row of zeros divides by a small number rather than by
    // zero and stays zero. The squares are summed in double to keep precision over wide rows.
    const auto inverse = static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(width) + eps));
    for (std::int64_t i = 0; i < width; ++i) {
      row[i] *= inverse * (weight.empty() ? 1.0f : weight[static_cast<std::size_t>(i)]);
    }
  }
}

// apply_multidimensional_rope over each head of `width` values in `x` (one row a patch): the first
// half of a head turns by the patch's column, the second by its row, each half as rotate_half
// pairs its values.
void turnByColumnAndRow(std::span<float> x, std::int64_t width, std::int64_t headDim, const ImageGrid& grid,
                        double base) {
  // A head of 64 values has two parts of 32, one for each axis, and each part has 16 pairs, value
  // i going with value i + 16.
  const auto part = headDim / 2, half = part / 2;
  std::vector<float> cosine(static_cast<std::size_t>(half)), sine(static_cast<std::size_t>(half));
  // Only rows x columns patches are walked, which covers the input because encodeGemma refuses
  // grids of more than one frame.
  for (std::int64_t p = 0; p < grid.rows * grid.columns; ++p) {
    // Patches lie row by row: in a grid of 5 columns, patch 7 is at column 2, row 1. The column
    // comes first because axis 0 is the first part of a head.
    const std::int64_t position[2] = {p % grid.columns, p / grid.columns};
    for (std::int64_t axis = 0; axis < 2; ++axis) {
      for (std::int64_t i = 0; i < half; ++i) {
        // Pair 0 turns by the position itself in radians and later pairs by ever smaller fractions
        // of it. The angles depend on the patch and the axis alone, so they are worked out once
        // and shared by the heads.
        const double angle = static_cast<double>(position[axis]) /
                             std::pow(base, 2.0 * static_cast<double>(i) / static_cast<double>(part));
        cosine[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(angle));
        sine[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(angle));
      }
      for (std::int64_t head = 0; head < width / headDim; ++head) {
        float* values = x.data() + p * width + head * headDim + axis * part;
        for (std::int64_t i = 0; i < half; ++i) {
          // Both values are read before either is written, since each result needs the two old
          // ones.
          const float a = values[i], b = values[i + half];
          const float c = cosine[static_cast<std::size_t>(i)], s = sine[static_cast<std::size_t>(i)];
          values[i] = a * c - b * s;
          values[i + half] = b * c + a * s;
        }
      }
    }
  }
}

}  // namespace

bool hasGemmaTower(const tensors::TensorStore& store) {
  // One tensor name serves as the sign of the tower. Its shape and the rest of the weights are
  // checked later, in loadGemma.
  return store.contains("vision_tower.patch_embedder.input_proj.weight");
}

// `clamped` is scratch space lent by the caller, so that repeated calls reuse one allocation. It
// must not be the memory behind `x` or `y`.
void VisionTower::ClippedLinear::apply(std::span<const float> x, std::int64_t rows, std::span<float> y,
                                       std::vector<float>& clamped, const tensors::KernelOptions& options) const {
  std::span<const float> input = x;
  // Infinite bounds would change nothing, so the copy is skipped for them. One finite bound is
  // enough to need it.
  if (inputMin > -INFINITY || inputMax < INFINITY) {
    // The input is copied rather than clamped where it lies: encodeGemma hands the same normed
    // rows to query, key and value, each of which can have bounds of its own.
    clamped.assign(x.begin(), x.end());
    for (auto& v : clamped) v = std::clamp(v, inputMin, inputMax);
    input = clamped;
  }
  weight.matMul(input, rows, y, options);
  if (outputMin > -INFINITY || outputMax < INFINITY) {
    for (auto& v : y) v = std::clamp(v, outputMin, outputMax);
  }
}

// The tower is assembled in a local and moved into gemma_ at the very end, so a weight that is
// refused halfway leaves gemma_ as it was.
void VisionTower::loadGemma(const tensors::TensorStore& store, const tensors::QuantizationConfig& quantization) {
  const auto& s = settings_;
  const auto e = s.embedDim;
  const std::string root = "vision_tower.";
  // Compares the number of elements, not the shape, before copying the tensor out as floats.
  const auto values = [&](const std::string& name, std::int64_t count) {
    const auto& tensor = store.require(name);
    if (tensor.elementCount() != count) fail(name + " does not hold " + std::to_string(count) + " values");
    return tensors::toFloatVector(tensor);
  };
  // `rows` is the layer's output width and `columns` its input width. A layer that carries a bias
  // is refused even when its size fits.
  const auto linear = [&](const std::string& path, std::int64_t rows, std::int64_t columns) {
    auto weight = tensors::LinearWeight::load(store, quantization, path);
    if (weight.rows() != rows || weight.columns() != columns) {
      fail(path + " is " + std::to_string(weight.rows()) + " x " + std::to_string(weight.columns()) + ", expected " +
           std::to_string(rows) + " x " + std::to_string(columns));
    }
    if (weight.bias()) fail(path + " has a bias");
    return weight;
  };
  // A ClippableLinear keeps its layer under "linear." and, with use_clipped_linears, its bounds.
  const auto clipped = [&](const std::string& path, std::int64_t rows, std::int64_t columns) {
    // Only the weight is given here, so the four bounds start at their infinite defaults, which
    // ClippedLinear::apply reads as no clamping.
    ClippedLinear result{linear(path + ".linear", rows, columns)};
    if (s.clippedLinears) {
      for (const auto& [name, bound] : {std::pair{".input_min", &result.inputMin}, {".input_max", &result.inputMax},
                                        {".output_min", &result.outputMin}, {".output_max", &result.outputMax}}) {
        // A bound that the folder lacks keeps its infinity, so that side stays open. One that is
        // present must hold exactly one value.
        if (store.contains(path + name)) *bound = values(path + name, 1).front();
      }
    }
    return result;
  };
  const auto norm = [&](const std::string& path) { return LayerNorm{values(path + ".weight", e), {}, true, s.normEps}; };
  GemmaTower tower;
  tower.inputProjection = linear(root + "patch_embedder.input_proj", e, s.patchValues());
  tower.positionTable = store.require(root + "patch_embedder.position_embedding_table");
  const auto& table = tower.positionTable;
  // The table is two axes of positionTableSize rows. The type is checked as well because
  // encodeGemma cuts rows out of the raw bytes by element size, long after this method has
  // returned.
  if (table.elementCount() != 2 * s.positionTableSize * e || !tensors::isFloatingPoint(table.dtype)) {
    fail(root + "patch_embedder.position_embedding_table does not hold 2 x " + std::to_string(s.positionTableSize) +
         " x " + std::to_string(e) + " values");
  }
  // Queries can have more heads than keys and values, so the two widths are kept apart.
  const auto queryRows = s.heads * s.headDim, kvRows = s.keyValueHeads * s.headDim;
  for (std::int64_t i = 0; i < s.depth; ++i) {
    const std::string b = root + "encoder.layers." + std::to_string(i) + ".";
    const std::string a = b + "self_attn.";
    // The initialisers follow the order in which GemmaBlock declares its members, so reordering
    // either side alone would swap layers. The query and key norms hold headDim values because all
    // heads share them.
    tower.blocks.push_back(GemmaBlock{
        norm(b + "input_layernorm"), norm(b + "post_attention_layernorm"), norm(b + "pre_feedforward_layernorm"),
        norm(b + "post_feedforward_layernorm"), clipped(a + "q_proj", queryRows, e), clipped(a + "k_proj", kvRows, e),
        clipped(a + "v_proj", kvRows, e), clipped(a + "o_proj", e, queryRows),
        clipped(b + "mlp.gate_proj", s.mlpWidth, e), clipped(b + "mlp.up_proj", s.mlpWidth, e),
        clipped(b + "mlp.down_proj", e, s.mlpWidth), values(a + "q_norm.weight", s.headDim),
        values(a + "k_norm.weight", s.headDim)});
  }
  if (s.standardize) {
    tower.standardBias = values(root + "std_bias", e);
    tower.standardScale = values(root + "std_scale", e);
  }
  tower.projection = linear("embed_vision.embedding_projection", s.outputWidth, e);
  gemma_ = std::move(tower);
}

// Needs loadGemma to have filled gemma_. The patches are projected and given their positions in
// `x`, each block adds two updates to `x`, and the result is pooled to one row a block, normed and
// projected to outputWidth.
std::vector<float> VisionTower::encodeGemma(std::span<const float> patches, const ImageGrid& grid,
                                            const tensors::KernelOptions& options) const {
  const auto& s = settings_;
  const auto& tower = *gemma_;
  const auto k = s.mergeSize, e = s.embedDim;
  // Both sides must be multiples of the pooling size so that each block is full; the pooling below
  // divides by k * k without counting the patches.
  if (grid.frames != 1 || grid.rows < 1 || grid.columns < 1 || grid.rows % k != 0 || grid.columns % k != 0) {
    fail("an image grid of " + std::to_string(grid.rows) + " x " + std::to_string(grid.columns) +
         " patches does not fit the pooling");
  }
  const auto n = grid.patches();
  // The limit is set in pooled tokens: with an outputLength of 280 and a pooling size of 3, an
  // image can have 2520 patches. Each side must also fit its axis of the position table.
  if (n > s.outputLength * k * k || grid.rows > s.positionTableSize || grid.columns > s.positionTableSize) {
    fail("an image of " + std::to_string(grid.rows) + " x " + std::to_string(grid.columns) +
         " patches is larger than the vision tower takes");
  }
  if (static_cast<std::int64_t>(patches.size()) != n * s.patchValues()) fail("the image's patches do not fit its grid");

  // The patch values from 0..1 to -1..1, projected, plus the column's and the row's embedding.
  std::vector<float> scaled(patches.begin(), patches.end());
  for (auto& v : scaled) v = 2.0f * (v - 0.5f);
  std::vector<float> x(static_cast<std::size_t>(n * e));
  tower.inputProjection.matMul(scaled, n, x, options);
  // One row of the table as floats (the table, 2 x 10240 rows in the released models, stays mapped).
  const auto& table = tower.positionTable;
  const auto rowBytes = static_cast<std::size_t>(e) * tensors::elementSize(table.dtype);
  const auto tableRow = [&](std::int64_t index) {
    return tensors::toFloatVector(tensors::TensorView{
        table.name, table.dtype, {e}, table.data.subspan(static_cast<std::size_t>(index) * rowBytes, rowBytes)});
  };
  for (std::int64_t p = 0; p < n; ++p) {
    // The column reads the first axis of the table, and the row the second, which starts
    // positionTableSize rows further on: with 10240 positions, image row 3 is table row 10243.
    const auto column = tableRow(p % grid.columns), row = tableRow(s.positionTableSize + p / grid.columns);
    for (std::int64_t i = 0; i < e; ++i) {
      // Within this loop k is the index of a value and hides the pooling size of the same name.
      const auto k = static_cast<std::size_t>(i);
      x[static_cast<std::size_t>(p * e + i)] += column[k] + row[k];
    }
  }

  const auto queryWidth = s.heads * s.headDim, kvWidth = s.keyValueHeads * s.headDim;
  // The buffers are shared by all blocks and overwritten in each. Several take their size from one
  // declared just before, so the order of the declarations matters.
  std::vector<float> normed(x.size()), query(static_cast<std::size_t>(n * queryWidth)),
      key(static_cast<std::size_t>(n * kvWidth)), value(key.size()), attended(query.size()), out(x.size()),
      gate(static_cast<std::size_t>(n * s.mlpWidth)), up(gate.size()), clamped;
  // Norms the update in place before adding it. With the norm taken on the way into each half of a
  // block, this is the second slice of the sandwich.
  const auto residual = [&](const LayerNorm& norm, std::vector<float>& update) {
    layerNorm(norm, update, e, update);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += update[i];
  };
  for (const auto& block : tower.blocks) {
    // Written to `normed`, not back to `x`, because the residual still has to be added to the
    // values from before the norm.
    layerNorm(block.inputNorm, x, e, normed);
    block.query.apply(normed, n, query, clamped, options);
    block.key.apply(normed, n, key, clamped, options);
    block.value.apply(normed, n, value, clamped, options);
    // The norms run over headDim values at a time, so each head is normed by itself, and they come
    // before the rotation, which keeps the length of each pair.
    rmsRows(query, s.headDim, block.queryNorm, kHeadNormEps);
    rmsRows(key, s.headDim, block.keyNorm, kHeadNormEps);
    rmsRows(value, s.headDim, {}, kHeadNormEps);
    turnByColumnAndRow(query, queryWidth, s.headDim, grid, s.ropeTheta);
    turnByColumnAndRow(key, kvWidth, s.headDim, grid, s.ropeTheta);
    // Every patch sees every other, unscaled.
    attendWithinFrames({query.data(), key.data(), value.data(), queryWidth, kvWidth}, n, n, s.heads, s.keyValueHeads,
                       s.headDim, 1.0f, attended.data(), options);
    block.output.apply(attended, n, out, clamped, options);
    residual(block.postAttentionNorm, out);

    layerNorm(block.preFeedforwardNorm, x, e, normed);
    block.gate.apply(normed, n, gate, clamped, options);
    block.up.apply(normed, n, up, clamped, options);
    // The activation applies to the gate branch alone, and the product overwrites `gate`, which
    // then feeds the down projection.
    for (std::size_t i = 0; i < gate.size(); ++i) gate[i] = geluTanh(gate[i]) * up[i];
    block.down.apply(gate, n, out, clamped, options);
    residual(block.postFeedforwardNorm, out);
  }

  // The mean of each k x k block, blocks row by row, times sqrt(embed).
  const auto blockColumns = grid.columns / k;
  const auto tokens = (grid.rows / k) * blockColumns;
  std::vector<float> pooled(static_cast<std::size_t>(tokens * e), 0.0f);
  // Mean and scale are folded into one factor: for embed 768 and k = 3 it is 27.71 / 9, about
  // 3.08.
  const auto weight = static_cast<float>(std::sqrt(static_cast<double>(e)) / static_cast<double>(k * k));
  for (std::int64_t p = 0; p < n; ++p) {
    // With 6 columns and k = 3 there are 2 blocks in a row, and patch 16, at row 2 and column 4,
    // adds to block 0 * 2 + 1 = 1.
    float* target = pooled.data() + ((p / grid.columns) / k * blockColumns + (p % grid.columns) / k) * e;
    const float* source = x.data() + p * e;
    for (std::int64_t i = 0; i < e; ++i) target[i] += source[i] * weight;
  }
  if (s.standardize) {
    for (std::int64_t t = 0; t < tokens; ++t)
      for (std::int64_t i = 0; i < e; ++i) {
        auto& v = pooled[static_cast<std::size_t>(t * e + i)];
        // Comes after the pooling and before the final norm, with one bias and one scale for each
        // embedding value, shared by all tokens.
        v = (v - tower.standardBias[static_cast<std::size_t>(i)]) * tower.standardScale[static_cast<std::size_t>(i)];
      }
  }
  // This norm has no weight and takes the projector's epsilon, not the one used by the blocks.
  rmsRows(pooled, e, {}, s.projectorNormEps);
  std::vector<float> features(static_cast<std::size_t>(tokens * s.outputWidth));
  tower.projection.matMul(pooled, tokens, features, options);
  return features;
}

}  // namespace kivo::kit_local_lm
