// The forward pass of the decoder: a chunk of tokens through every layer, its keys and values into
// the session's cache, the logits of its last token out.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "KitLocalLM/AttentionKernels.hpp"
#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLM/VisionTower.hpp"
#include "KitLocalLMTensors/PanelProduct.hpp"
#include "KitLocalLMTensors/QuantizedKernels.hpp"
#include "KitLocalLMTensors/VectorKernels.hpp"

namespace kivo::kit_local_lm {

namespace {

using tensors::KernelOptions;
using tensors::LinearWeight;

// The cache's capacity grows in multiples of this many rows, so that generating token by token
// does not resize every layer's buffers at each step.
constexpr std::int64_t kCacheStep = 256;

// Grows a buffer and never shrinks it, so scratch memory is kept from call to call. Old values
// stay in place and must be overwritten. Growing may move the data, so a view of the buffer taken
// earlier has to be taken again.
template <class T>
void ensureSize(std::vector<T>& buffer, std::int64_t size) {
  if (static_cast<std::int64_t>(buffer.size()) < size) buffer.resize(static_cast<std::size_t>(size));
}

// The first `size` values of a buffer that may be larger from an earlier, longer chunk. It does
// not check the size: ensureSize must have run before.
std::span<float> view(std::vector<float>& buffer, std::int64_t size) {
  return {buffer.data(), static_cast<std::size_t>(size)};
}

// One product to run: the weight and the place for its result. The pointer and span own nothing,
// so both must outlive the projectAll call.
struct Projection {
  const LinearWeight* weight;
  std::span<float> y;
};

// Several projections of the same input: for one token the quantised ones share a pass over the pool.
void projectAll(std::span<const Projection> projections, std::span<const float> x, std::int64_t tokens,
                const KernelOptions& options) {
  const bool together = tokens == 1 && std::all_of(projections.begin(), projections.end(),
                                                   [](const Projection& p) { return p.weight->isQuantized(); });
  if (!together) {
    for (const auto& p : projections) p.weight->matMul(x, tokens, p.y, options);
    return;
  }
  std::vector<tensors::MatVecProduct> products;
  products.reserve(projections.size());
  for (const auto& p : projections) products.push_back({p.weight->quantized(), x, p.y});
  tensors::quantizedMatVecs(products, options);
  // The joint pass works on the bare quantised matrices, so the biases are added once all products
  // are there.
  for (const auto& p : projections) p.weight->addBias(p.y);
}

// Scaled dot-product attention of `tokens` queries at positions start.. against the keys the cache
// keeps for layer `cacheLayer`: causal, within the sliding window when the layer has one; with
// `lastSeen`, query t sees the keys up to position lastSeen[t] (an image's later tokens).
void attend(const ModelContainer::Model& model, const DecoderLayer& layer, const KVCache& cache,
            std::int64_t cacheLayer, const float* query, std::int64_t start, std::int64_t tokens, float* out,
            tensors::ThreadPool* pool, const std::int64_t* lastSeen = nullptr) {
  const std::int64_t heads = model.queryHeads;
  const std::int64_t headDim = layer.headDim;
  // Query heads per key-value head: with 32 query heads and 8 key-value heads, heads 0 to 3 read
  // key-value head 0 and heads 4 to 7 read head 1.
  const std::int64_t group = heads / layer.keyValueHeads;
  const auto& window = layer.slidingWindow;
  const std::int64_t queryRow = heads * headDim;
  const float scale = model.attentionScale;
  // One item of work is one head of one token. It writes its own headDim values of `out`, so the
  // threads never write to the same place.
  const std::int64_t items = tokens * heads;
  // The most keys a causal query of this call can see. A sliding layer sees fewer, so for it the
  // cost below is an upper estimate.
  const std::int64_t span = start + tokens;
  // About 32 k multiply-adds per chunk. A step of less than about half a million (a generated token
  // at a context of a few hundred) stays on the calling thread: waking the pool costs about as
  // much, and on a busy machine a thread taken off its core would hold every layer up until it
  // runs again (the products around it do not wait for late threads; ThreadPool::parallelForRedundant).
  const std::int64_t grain = std::max<std::int64_t>(1, 32768 / std::max<std::int64_t>(1, span * headDim * 2));
  // For one token, 32 heads of 64 values reach the limit at 128 positions: 32 * 128 * 64 * 2 =
  // 524288 = 2^19, which uses the pool, while 127 positions stay on this thread.
  if (items * span * headDim * 2 < (std::int64_t{1} << 19)) pool = nullptr;
  const auto kernel = attention::rowKernel();
  const auto& sinks = layer.attention.sinks;
  tensors::panel::forRange(pool, items, grain, [&](std::int64_t begin, std::int64_t end) {
    // One buffer per thread, kept between calls, so the items of a chunk reuse it and threads do
    // not share scores.
    thread_local std::vector<float> scores;
    for (std::int64_t item = begin; item < end; ++item) {
      const std::int64_t t = item / heads;
      const std::int64_t h = item % heads;
      const std::int64_t position = start + t;
      // With a window of 4, position 10 sees the keys 7 to 10: first = 7, count = 4. If lastSeen
      // gives 12, the count becomes 6, for the window's start still follows the query's own
      // position.
      const std::int64_t first = window ? std::max<std::int64_t>(0, position - *window + 1) : 0;
      const std::int64_t count = (lastSeen ? lastSeen[t] : position) - first + 1;
      ensureSize(scores, count);
      const std::int64_t kvOffset = (h / group) * headDim;
      // A latent layer's cached rows are its keys and its values alike.
      const float* values = layer.latent ? cache.keys(cacheLayer, first) : cache.values(cacheLayer, first);
      // The key and value pointers start at the first visible row and at this head's part of it;
      // the kernel steps from row to row by the layer's row size. Without sinks the sink's score
      // is minus infinity, whose exponential is 0, so it takes no weight.
      kernel({query + t * queryRow + h * headDim, cache.keys(cacheLayer, first) + kvOffset, values + kvOffset,
              cache.rowSize(cacheLayer), count, headDim, scale, scores.data(), out + t * queryRow + h * headDim,
              sinks.empty() ? -std::numeric_limits<float>::infinity() : sinks[static_cast<std::size_t>(h)]});
    }
  });
}

// GELU's tanh approximation, as MLX's gelu_approx computes it.
float geluTanh(float x) {
  constexpr float kRoot = 0.7978845608028654f;  // sqrt(2 / pi)
  // Far above zero tanh goes to 1 and the result to x; far below it goes to -1 and the result to
  // 0.
  return 0.5f * x * (1.0f + std::tanh(kRoot * (x + 0.044715f * x * x * x)));
}

// out = activation(gate) * up, SiLU unless `gelu`.
void gateActivation(bool gelu, std::span<const float> gate, std::span<const float> up, std::span<float> out) {
  // `out` may be the same memory as `gate`: callers write the result over the gate, and each value
  // depends just on its own index.
  if (!gelu) {
    tensors::swiglu(gate, up, out);
    return;
  }
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = geluTanh(gate[i]) * up[i];
}

// x = max(x, 0)^2.
void squaredReLU(std::span<float> x) {
  // -2 becomes 0 and 3 becomes 9.
  for (auto& v : x) v = v > 0 ? v * v : 0.0f;
}

// Runs one of three kinds of MLP, told apart by the weights present: up alone with a squared ReLU,
// gate and up fused in one matrix, or the two apart. Each leaves its activated values in s.gate,
// which the down projection reads. It overwrites s.gate, s.up and s.projected, so neither x nor
// `out` may lie in them.
void runGatedMLP(const GatedMLP& mlp, std::span<const float> x, std::int64_t tokens, ForwardScratch& s,
                 std::span<float> out, const KernelOptions& options) {
  const std::int64_t intermediate = mlp.down.columns();
  ensureSize(s.gate, tokens * intermediate);
  ensureSize(s.up, tokens * intermediate);
  auto gate = view(s.gate, tokens * intermediate);
  if (!mlp.gate && !mlp.fused) {
    // With no gate, up's product goes straight into the gate buffer, where the shared last step
    // expects it.
    mlp.up->matMul(x, tokens, gate, options);
    squaredReLU(gate);
  } else if (mlp.fused) {
    ensureSize(s.projected, tokens * 2 * intermediate);
    auto both = view(s.projected, tokens * 2 * intermediate);
    mlp.fused->matMul(x, tokens, both, options);
    for (std::int64_t t = 0; t < tokens; ++t) {
      // A fused row holds the gate's values first and then up's: with an intermediate size of 4,
      // values 0 to 3 are the gate and 4 to 7 are up.
      const auto row = both.subspan(static_cast<std::size_t>(t * 2 * intermediate));
      gateActivation(
          mlp.geluGate, row.first(static_cast<std::size_t>(intermediate)),
          row.subspan(static_cast<std::size_t>(intermediate), static_cast<std::size_t>(intermediate)),
          gate.subspan(static_cast<std::size_t>(t * intermediate), static_cast<std::size_t>(intermediate)));
    }
  } else {
    auto up = view(s.up, tokens * intermediate);
    const Projection projections[] = {{&*mlp.gate, gate}, {&*mlp.up, up}};
    projectAll(projections, x, tokens, options);
    gateActivation(mlp.geluGate, gate, up, gate);
  }
  mlp.down.matMul(gate, tokens, out, options);
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Declared here because runExperts calls it before its definition.
void runRoutedExperts(const MixtureOfExperts& moe, std::span<const float> x, std::int64_t tokens, std::int64_t hidden,
                      const std::vector<std::int64_t>& chosen, const std::vector<float>& weights,
                      std::int64_t intermediate, ForwardScratch& s, std::span<float> out, const KernelOptions& options);

// glm4_moe_lite's choice: sigmoid scores, biased for the choice alone; with groups, the experts of
// all but the best topKGroups groups (a group scored by its two best biased scores) count as zero;
// the top k by biased score, weighted by their unbiased scores (renormalised when normalizeTopK)
// times routedScale.
void chooseBySigmoid(const MixtureOfExperts& moe, std::span<const float> router, std::int64_t tokens,
                     std::vector<std::int64_t>& chosen, std::vector<float>& weights) {
  const std::int64_t experts = moe.expertCount;
  const std::int64_t topK = moe.topK;
  // Groups are consecutive runs of experts of equal size, so the group count must divide the
  // expert count.
  const std::int64_t perGroup = experts / moe.groups;
  std::vector<float> scores(static_cast<std::size_t>(experts)), biased(scores.size());
  std::vector<std::int64_t> order(static_cast<std::size_t>(experts));
  std::vector<std::pair<float, std::int64_t>> groupScores(static_cast<std::size_t>(moe.groups));
  const auto at = [](auto& v, std::int64_t i) -> auto& { return v[static_cast<std::size_t>(i)]; };
  for (std::int64_t t = 0; t < tokens; ++t) {
    for (std::int64_t e = 0; e < experts; ++e) {
      // Two lists are kept: `biased` decides which experts win, `scores` gives the weights. The
      // bias and the dropped groups therefore never change a winner's weight.
      at(scores, e) = sigmoid(router[static_cast<std::size_t>(t * experts + e)]);
      at(biased, e) = at(scores, e) + at(moe.scoreBias, e);
    }
    if (moe.groups > 1) {
      for (std::int64_t g = 0; g < moe.groups; ++g) {
        // Finds the two best scores of the group in one scan. For 0.9, 0.2, 0.8 the second best
        // goes from minus infinity to 0.2 to 0.8, and the group scores 1.7.
        float best = -std::numeric_limits<float>::infinity(), second = best;
        for (std::int64_t e = g * perGroup; e < (g + 1) * perGroup; ++e) {
          const float v = at(biased, e);
          if (v > best) {
            second = best;
            best = v;
          } else if (v > second) {
            second = v;
          }
        }
        // In a group of one the second best is still minus infinity, which would sink the sum, so
        // the best stands alone.
        at(groupScores, g) = {perGroup > 1 ? best + second : best, g};
      }
      // The sort moves the entries, so the group's number travels with its score to find its
      // experts again below.
      std::sort(groupScores.begin(), groupScores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (std::int64_t rank = moe.topKGroups; rank < moe.groups; ++rank) {
        const std::int64_t g = at(groupScores, rank).second;
        std::fill_n(biased.begin() + g * perGroup, perGroup, 0.0f);
      }
    }
    std::iota(order.begin(), order.end(), 0);
    // Puts just the first topK places in order, which is all that is read. topK must not exceed
    // the number of experts.
    std::partial_sort(order.begin(), order.begin() + topK, order.end(),
                      [&](std::int64_t a, std::int64_t b) { return at(biased, a) > at(biased, b); });
    float sum = 0;
    for (std::int64_t k = 0; k < topK; ++k) sum += at(scores, at(order, k));
    // The tiny addend keeps the division defined if all chosen scores are 0. Scores of 0.9 and 0.6
    // become 0.6 and 0.4 before routedScale; a single chosen expert keeps its plain score.
    const float divisor = moe.normalizeTopK && topK > 1 ? sum + 1e-20f : 1.0f;
    for (std::int64_t k = 0; k < topK; ++k) {
      // Row t of both tables holds token t's experts, best first, and runRoutedExperts reads them
      // by the same index.
      at(chosen, t * topK + k) = at(order, k);
      at(weights, t * topK + k) = at(scores, at(order, k)) / divisor * moe.routedScale;
    }
  }
}

// Expert e's biases added to `rows` consecutive outputs of `width` values each (none: nothing).
void addExpertBias(const std::vector<float>& bias, std::int64_t e, std::int64_t width, float* y, std::int64_t rows = 1) {
  // The table holds `width` biases per expert, one expert after the other, so expert e's start at
  // e * width.
  if (bias.empty()) return;
  const float* b = bias.data() + e * width;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t i = 0; i < width; ++i) y[r * width + i] += b[i];
  }
}

// The experts' gate activation into `gate`: SiLU(gate) * up, GELU's (gemma4) or gpt_oss's clamped form.
void expertActivation(const MixtureOfExperts& moe, std::span<float> gate, std::span<const float> up) {
  // The GELU form is tried first, so a limit has no effect on a layer that has geluGate set. The
  // result replaces the gate values, which the down projection reads next.
  if (moe.geluGate) {
    gateActivation(true, gate, up, gate);
    return;
  }
  if (!moe.swigluLimit) {
    tensors::swiglu(gate, up, gate);
    return;
  }
  const float limit = *moe.swigluLimit;
  const float alpha = moe.swigluAlpha;
  // The gate is limited from above alone, up on both sides. With a limit of 7 and an alpha of 1, a
  // gate of 9 and an up of -10 become 7 and -7, giving (-7 + 1) * 7 / (1 + exp(-7)), about -41.96.
  for (std::size_t i = 0; i < gate.size(); ++i) {
    const float g = std::min(gate[i], limit);
    const float u = std::clamp(up[i], -limit, limit);
    gate[i] = (u + 1.0f) * (g / (1.0f + std::exp(-alpha * g)));
  }
}

// `routerInput`: what the router reads, when it is not x.
void runExperts(const MixtureOfExperts& moe, std::span<const float> x, std::int64_t tokens, std::int64_t hidden,
                ForwardScratch& s, std::span<float> out, const KernelOptions& options,
                std::span<const float> routerInput = {}) {
  // Works in three steps: the router scores every expert for each token, the best topK and their
  // weights go into `chosen` and `weights`, and runRoutedExperts adds up the outputs. A shared
  // expert, if there is one, is added for every token at the end.
  const std::int64_t experts = moe.expertCount;
  const std::int64_t topK = moe.topK;
  ensureSize(s.routerLogits, tokens * experts);
  auto router = view(s.routerLogits, tokens * experts);
  // The router in float: a rounded input could change which experts a token goes to.
  KernelOptions exact = options;
  exact.decodeInput = tensors::DecodeInput::Float;
  moe.router.matMul(routerInput.empty() ? x : routerInput, tokens, router, exact);

  // The chosen experts of every token and their weights.
  std::vector<std::int64_t> chosen(static_cast<std::size_t>(tokens * topK));
  std::vector<float> weights(static_cast<std::size_t>(tokens * topK));
  std::vector<std::int64_t> order(static_cast<std::size_t>(experts));
  // The sigmoid router fills both tables by itself, and the softmax loop below then does not run
  // at all.
  if (moe.sigmoidRouter) {
    chooseBySigmoid(moe, router, tokens, chosen, weights);
  }
  for (std::int64_t t = 0; t < tokens && !moe.sigmoidRouter; ++t) {
    auto row = router.subspan(static_cast<std::size_t>(t * experts), static_cast<std::size_t>(experts));
    // The softmax keeps the order: the top k of the logits are the top k of the probabilities.
    if (!moe.softmaxOfTopK) tensors::softmax(row, experts);
    // Refilled for each token, because the sort leaves the previous token's order behind.
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + topK, order.end(), [&](std::int64_t a, std::int64_t b) {
      return row[static_cast<std::size_t>(a)] > row[static_cast<std::size_t>(b)];
    });
    if (moe.softmaxOfTopK) {
      // gpt_oss: the chosen experts' weights are the softmax of their logits alone.
      const float top = row[static_cast<std::size_t>(order.front())];
      // Taking the best logit off first makes the largest exponent 0, so nothing overflows. Logits
      // of 100 and 99 give exp(0) = 1 and exp(-1) = 0.368, hence weights of about 0.731 and 0.269.
      double total = 0;
      for (std::int64_t k = 0; k < topK; ++k) {
        total += std::exp(static_cast<double>(row[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] - top));
      }
      for (std::int64_t k = 0; k < topK; ++k) {
        const auto e = order[static_cast<std::size_t>(k)];
        chosen[static_cast<std::size_t>(t * topK + k)] = e;
        weights[static_cast<std::size_t>(t * topK + k)] =
            static_cast<float>(std::exp(static_cast<double>(row[static_cast<std::size_t>(e)] - top)) / total);
      }
      // These weights already add up to 1; normalizeTopK and perExpertScale are not applied to
      // them.
      continue;
    }
    float sum = 0;
    for (std::int64_t k = 0; k < topK; ++k) sum += row[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    for (std::int64_t k = 0; k < topK; ++k) {
      const auto e = order[static_cast<std::size_t>(k)];
      chosen[static_cast<std::size_t>(t * topK + k)] = e;
      const float p = row[static_cast<std::size_t>(e)];
      // Probabilities of 0.5 and 0.3 become 0.625 and 0.375 when normalised and stay as they are
      // otherwise. An expert's own scale comes after that, so scaled weights need not add up to 1.
      weights[static_cast<std::size_t>(t * topK + k)] =
          (moe.normalizeTopK ? p / sum : p) * (moe.perExpertScale.empty() ? 1.0f : moe.perExpertScale[static_cast<std::size_t>(e)]);
    }
  }

  // Read from the first expert and used for all of them, so the experts must have the same shape.
  const std::int64_t intermediate = moe.down.front().columns();
  if (moe.latentDown) {
    // The experts run in the latent: down before them, their weighted sum up after.
    const std::int64_t latent = moe.latentDown->rows();
    ensureSize(s.latentIn, tokens * latent);
    ensureSize(s.latentOut, tokens * latent);
    auto in = view(s.latentIn, tokens * latent);
    auto routed = view(s.latentOut, tokens * latent);
    moe.latentDown->matMul(x, tokens, in, options);
    // runRoutedExperts adds to its output, so the buffer, which still holds an earlier call's
    // values, has to be cleared first. The router above has read the full-width input, not this
    // latent.
    std::fill(routed.begin(), routed.end(), 0.0f);
    runRoutedExperts(moe, in, tokens, latent, chosen, weights, intermediate, s, routed, options);
    moe.latentUp->matMul(routed, tokens, out, options);
  } else {
    std::fill(out.begin(), out.end(), 0.0f);
    runRoutedExperts(moe, x, tokens, hidden, chosen, weights, intermediate, s, out, options);
  }
  if (!moe.shared) return;
  ensureSize(s.shared, tokens * hidden);
  // One gate value per token, in a buffer of its own: runGatedMLP overwrites s.gate before the
  // value is used.
  ensureSize(s.sharedGate, tokens);
  auto shared = view(s.shared, tokens * hidden);
  auto gate = view(s.sharedGate, tokens);
  if (moe.sharedGate) moe.sharedGate->matMul(x, tokens, gate, exact);
  runGatedMLP(*moe.shared, x, tokens, s, shared, options);
  for (std::int64_t t = 0; t < tokens; ++t) {
    // A shared expert without a gate counts in full.
    const float w = moe.sharedGate ? sigmoid(gate[static_cast<std::size_t>(t)]) : 1.0f;
    for (std::int64_t i = 0; i < hidden; ++i) {
      out[static_cast<std::size_t>(t * hidden + i)] += w * shared[static_cast<std::size_t>(t * hidden + i)];
    }
  }
}

// The chosen experts of every token, weighted, summed into `out` (zero on entry).
void runRoutedExperts(const MixtureOfExperts& moe, std::span<const float> x, std::int64_t tokens, std::int64_t hidden,
                      const std::vector<std::int64_t>& chosen, const std::vector<float>& weights,
                      std::int64_t intermediate, ForwardScratch& s, std::span<float> out,
                      const KernelOptions& options) {
  const std::int64_t experts = moe.expertCount;
  const std::int64_t topK = moe.topK;
  if (tokens == 1) {
    // One pass over the pool for the gates and ups of the chosen experts, one for their downs.
    ensureSize(s.gate, topK * intermediate);
    // All buffers get their final size before the products are listed, because the list keeps
    // views into them.
    ensureSize(s.up, topK * intermediate);
    ensureSize(s.projected, topK * hidden);
    std::vector<tensors::MatVecProduct> products;
    const bool gated = !moe.gate.empty();
    for (std::int64_t k = 0; k < topK; ++k) {
      const auto e = static_cast<std::size_t>(chosen[static_cast<std::size_t>(k)]);
      if (gated) {
        products.push_back(
            {&moe.gate[e], x,
             view(s.gate, topK * intermediate)
                 .subspan(static_cast<std::size_t>(k * intermediate), static_cast<std::size_t>(intermediate))});
      }
      // Without gates, up's result takes the place of the gate's, so the bias, the activation and
      // the down pass below find their input in s.gate either way.
      products.push_back(
          {&moe.up[e], x,
           view(gated ? s.up : s.gate, topK * intermediate)
               .subspan(static_cast<std::size_t>(k * intermediate), static_cast<std::size_t>(intermediate))});
    }
    tensors::quantizedMatVecs(products, options);
    for (std::int64_t k = 0; k < topK; ++k) {
      const auto e = chosen[static_cast<std::size_t>(k)];
      // The joint pass leaves the biases out; they have to be in before the activation, which is
      // not linear.
      addExpertBias(moe.gateBias, e, intermediate, s.gate.data() + k * intermediate);
      addExpertBias(moe.upBias, e, intermediate, (gated ? s.up : s.gate).data() + k * intermediate);
    }
    if (gated) {
      expertActivation(moe, view(s.gate, topK * intermediate), view(s.up, topK * intermediate));
    } else {
      squaredReLU(view(s.gate, topK * intermediate));
    }
    products.clear();
    for (std::int64_t k = 0; k < topK; ++k) {
      const auto e = static_cast<std::size_t>(chosen[static_cast<std::size_t>(k)]);
      products.push_back(
          {&moe.down[e],
           view(s.gate, topK * intermediate)
               .subspan(static_cast<std::size_t>(k * intermediate), static_cast<std::size_t>(intermediate)),
           view(s.projected, topK * hidden)
               .subspan(static_cast<std::size_t>(k * hidden), static_cast<std::size_t>(hidden))});
    }
    // A second pass, since the downs read what the activation has just written.
    tensors::quantizedMatVecs(products, options);
    for (std::int64_t k = 0; k < topK; ++k) {
      addExpertBias(moe.downBias, chosen[static_cast<std::size_t>(k)], hidden, s.projected.data() + k * hidden);
      const float w = weights[static_cast<std::size_t>(k)];
      const float* y = s.projected.data() + k * hidden;
      for (std::int64_t i = 0; i < hidden; ++i) out[static_cast<std::size_t>(i)] += w * y[i];
    }
    return;
  }

  // Several tokens: each expert runs once over the tokens that chose it.
  std::vector<std::vector<std::pair<std::int64_t, float>>> assigned(static_cast<std::size_t>(experts));
  // Turns the table round, from experts per token to tokens per expert. If three tokens choose {0,
  // 3}, {3, 1} and {3, 0}, expert 3 runs once over rows 0, 1 and 2, and expert 2 not at all.
  for (std::int64_t t = 0; t < tokens; ++t) {
    for (std::int64_t k = 0; k < topK; ++k) {
      assigned[static_cast<std::size_t>(chosen[static_cast<std::size_t>(t * topK + k)])].emplace_back(
          t, weights[static_cast<std::size_t>(t * topK + k)]);
    }
  }
  // Reused from expert to expert. What an earlier expert left is overwritten by the row copies and
  // products before it is read.
  std::vector<float> rows, gate, up, down;
  for (std::int64_t e = 0; e < experts; ++e) {
    const auto& list = assigned[static_cast<std::size_t>(e)];
    if (list.empty()) continue;
    const auto n = static_cast<std::int64_t>(list.size());
    rows.resize(static_cast<std::size_t>(n * hidden));
    for (std::int64_t i = 0; i < n; ++i) {
      // Packs the rows of this expert's tokens side by side, as the matrix product takes
      // consecutive rows.
      std::copy_n(x.data() + list[static_cast<std::size_t>(i)].first * hidden, hidden, rows.data() + i * hidden);
    }
    gate.resize(static_cast<std::size_t>(n * intermediate));
    up.resize(gate.size());
    down.resize(rows.size());
    const auto ue = static_cast<std::size_t>(e);
    if (moe.gate.empty()) {
      tensors::quantizedMatMul(moe.up[ue], rows, n, gate, options);
      addExpertBias(moe.upBias, e, intermediate, gate.data(), n);
      squaredReLU(gate);
    } else {
      tensors::quantizedMatMul(moe.gate[ue], rows, n, gate, options);
      tensors::quantizedMatMul(moe.up[ue], rows, n, up, options);
      addExpertBias(moe.gateBias, e, intermediate, gate.data(), n);
      addExpertBias(moe.upBias, e, intermediate, up.data(), n);
      expertActivation(moe, gate, up);
    }
    tensors::quantizedMatMul(moe.down[ue], gate, n, down, options);
    addExpertBias(moe.downBias, e, hidden, down.data(), n);
    for (std::int64_t i = 0; i < n; ++i) {
      // Row i of the packed result goes back to token t with its weight. It is added, because a
      // token's other experts write to the same row.
      const auto [t, w] = list[static_cast<std::size_t>(i)];
      float* target = out.data() + t * hidden;
      const float* y = down.data() + i * hidden;
      for (std::int64_t j = 0; j < hidden; ++j) target[j] += w * y[j];
    }
  }
}

// Eight partial sums, which the compiler keeps in one vector register.
float dot(const float* a, const float* b, std::int64_t size) {
  float partial[8] = {};
  std::int64_t i = 0;
  // A size of 19 takes two rounds of eight here; the last three products go through the plain loop
  // below.
  for (; i + 8 <= size; i += 8) {
    for (int j = 0; j < 8; ++j) partial[j] += a[i + j] * b[i + j];
  }
  float sum = 0;
  for (; i < size; ++i) sum += a[i] * b[i];
  for (const float p : partial) sum += p;
  return sum;
}

// RMSNorm without a weight, scaled: x * scale / sqrt(mean(x^2) + eps).
void scaledRMSNorm(float* x, std::int64_t size, float scale, double eps = 1e-6) {
  // Summed in double. eps inside the root keeps a row of zeros from dividing by zero; such a row
  // stays zero.
  double squares = 0;
  for (std::int64_t i = 0; i < size; ++i) squares += static_cast<double>(x[i]) * x[i];
  const auto factor = static_cast<float>(scale / std::sqrt(squares / static_cast<double>(size) + eps));
  for (std::int64_t i = 0; i < size; ++i) x[i] *= factor;
}

// SiLU of a causal depthwise convolution over `tokens` rows of `channels` inputs into `out`, with
// `history` the kernel - 1 rows before them (oldest first), which it then moves on; weights
// [channel][kernel], and a bias per channel unless `bias` is empty.
void causalConvolution(std::span<const float> weights, std::span<const float> bias, std::int64_t kernel,
                       std::int64_t channels, const float* input, std::int64_t tokens, float* history, float* out) {
  for (std::int64_t t = 0; t < tokens; ++t) {
    const float* row = input + t * channels;
    float* result = out + t * channels;
    for (std::int64_t c = 0; c < channels; ++c) {
      const float* w = weights.data() + c * kernel;
      // The newest input takes the last weight, and the history rows take the weights before it,
      // oldest first. With a kernel of 4, weights 0 to 2 meet the three kept rows and weight 3 the
      // current one.
      float sum = w[kernel - 1] * row[c] + (bias.empty() ? 0.0f : bias[static_cast<std::size_t>(c)]);
      for (std::int64_t j = 0; j + 1 < kernel; ++j) sum += w[j] * history[j * channels + c];
      result[c] = sum / (1.0f + std::exp(-sum));
    }
    // Drops the oldest row and appends this token's raw input. Since the history moves on after
    // each token, a chunk of five gives the same as five calls of one. A kernel of 1 has no
    // history to move.
    if (kernel > 1) {
      std::copy(history + channels, history + (kernel - 1) * channels, history);
      std::copy_n(row, channels, history + (kernel - 2) * channels);
    }
  }
}

// Above 20 the difference from x is about exp(-20), too small for a float of that size to hold,
// and the shortcut keeps exp from overflowing for large x.
float softplus(float x) { return x > 20.0f ? x : std::log1p(std::exp(x)); }

// A Mamba-2 mixer over `tokens` inputs (normed) into `out`, its convolution inputs and states
// carried in `state`.
void runMamba(const Mamba2Mixer& m, std::span<const float> normed, std::int64_t tokens, std::span<float> state,
              float normEps, ForwardScratch& s, std::span<float> out, const KernelOptions& options) {
  const std::int64_t inner = m.inner(), channels = m.channels(), heads = m.heads;
  const std::int64_t headDim = m.headDim, stateSize = m.stateSize, kernel = m.kernel;
  // A projected row holds the output gate z (inner values), then x, B and C (channels), then one
  // step size per head. `out` may lie in s.projected, where forward points it, so the work happens
  // in other buffers.
  const std::int64_t width = inner + channels + heads;
  ensureSize(s.mixed, tokens * width);
  ensureSize(s.attentionGate, tokens * channels);
  ensureSize(s.convolved, tokens * channels);
  auto projected = view(s.mixed, tokens * width);
  m.input.matMul(normed, tokens, projected, options);
  // x, B and C of every token side by side, then through the convolution.
  auto inputs = view(s.attentionGate, tokens * channels);
  for (std::int64_t t = 0; t < tokens; ++t) {
    std::copy_n(projected.data() + t * width + inner, channels, inputs.data() + t * channels);
  }
  auto convolved = view(s.convolved, tokens * channels);
  causalConvolution(m.convolution, m.convolutionBias, kernel, channels, inputs.data(), tokens, state.data(),
                    convolved.data());

  ensureSize(s.linearOut, tokens * inner);
  auto y = view(s.linearOut, tokens * inner);
  // The carried state starts with the convolution's kernel - 1 input rows; the heads' matrices
  // follow.
  float* states = state.data() + (kernel - 1) * channels;
  const std::int64_t perGroup = heads / m.groups;
  const std::int64_t work = tokens * heads * headDim * stateSize * 4;
  // The heads are independent and can run on different threads. Within a head the tokens must go
  // in order, because each one starts from the state the last one left.
  tensors::panel::forRange(
      work < (std::int64_t{1} << 19) ? nullptr : options.pool, heads, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t h = begin; h < end; ++h) {
          float* matrix = states + h * headDim * stateSize;  // [headDim][stateSize]
          const std::int64_t g = h / perGroup;
          const auto uh = static_cast<std::size_t>(h);
          for (std::int64_t t = 0; t < tokens; ++t) {
            const float* row = convolved.data() + t * channels;
            // A convolved row holds x for all heads, then B for all groups, then C. Heads of the
            // same group read the same B and C.
            const float* x = row + h * headDim;
            const float* b = row + inner + g * stateSize;
            const float* c = row + inner + (m.groups + g) * stateSize;
            float dt = softplus(projected[static_cast<std::size_t>(t * width + inner + channels + h)] + m.stepBias[uh]);
            dt = std::max(dt, m.stepMin);
            // A stepMax of zero or less means no upper bound.
            if (m.stepMax > 0) dt = std::min(dt, m.stepMax);
            // The share of the old state that is kept: a rate of 2 with a step of 0.1 keeps
            // exp(-0.2), about 0.82.
            const float decay = std::exp(-m.decayRate[uh] * dt);
            float* result = y.data() + t * inner + h * headDim;
            for (std::int64_t d = 0; d < headDim; ++d) {
              float* r = matrix + d * stateSize;
              const float input = x[d] * dt;
              // The state takes this token's input in before it is read out, so the output already
              // reflects the token itself.
              for (std::int64_t i = 0; i < stateSize; ++i) r[i] = decay * r[i] + input * b[i];
              result[d] = dot(r, c, stateSize) + m.skip[uh] * x[d];
            }
          }
        }
      });

  // Gated by SiLU(z), normed per group, projected.
  const std::int64_t groupSize = inner / m.groups;
  for (std::int64_t t = 0; t < tokens; ++t) {
    const auto row = y.subspan(static_cast<std::size_t>(t * inner), static_cast<std::size_t>(inner));
    // Reads z from the projected rows, so s.mixed must stay untouched until here. The gate comes
    // before the norm in this mixer; runLinearAttention does it the other way round.
    tensors::swiglu(projected.subspan(static_cast<std::size_t>(t * width), static_cast<std::size_t>(inner)), row, row);
    for (std::int64_t g = 0; g < m.groups; ++g) {
      const auto part = row.subspan(static_cast<std::size_t>(g * groupSize), static_cast<std::size_t>(groupSize));
      tensors::rmsNorm(part, std::span<const float>(m.norm).subspan(static_cast<std::size_t>(g * groupSize),
                                                                    static_cast<std::size_t>(groupSize)),
                       normEps, part);
    }
  }
  m.output.matMul(y, tokens, out, options);
}

// A gated delta-rule layer over `tokens` inputs (normed, tokens x hidden) into `out`
// (tokens x hidden), its convolution inputs and states carried in `state`.
void runLinearAttention(const LinearAttention& la, std::span<const float> normed, std::int64_t tokens,
                        std::span<float> state, float normEps, ForwardScratch& s, std::span<float> out,
                        const KernelOptions& options) {
  const std::int64_t channels = la.channels();
  const std::int64_t keyRows = la.keyRows();
  const std::int64_t valueRows = la.valueRows();
  const std::int64_t heads = la.valueHeads;
  const std::int64_t keyDim = la.keyHeadDim;
  const std::int64_t valueDim = la.valueHeadDim;
  const std::int64_t kernel = la.kernel;
  // s.gate and s.up are borrowed for the per-head beta and decay. `out` may lie in s.projected, as
  // it does in forward, so that buffer is left alone.
  ensureSize(s.mixed, tokens * channels);
  ensureSize(s.attentionGate, tokens * valueRows);
  ensureSize(s.gate, tokens * heads);
  ensureSize(s.up, tokens * heads);
  auto mixed = view(s.mixed, tokens * channels);
  auto z = view(s.attentionGate, tokens * valueRows);
  auto beta = view(s.gate, tokens * heads);
  auto decay = view(s.up, tokens * heads);
  const Projection projections[] = {
      {&la.queryKeyValue, mixed}, {&la.outputGate, z}, {&la.beta, beta}, {&la.decay, decay}};
  projectAll(projections, normed, tokens, options);

  // The causal depthwise convolution over the kept inputs and these, then SiLU.
  ensureSize(s.convolved, tokens * channels);
  auto convolved = view(s.convolved, tokens * channels);
  // A row keeps its layout through the convolution: queries, then keys, then values. It passes no
  // bias, and the kept inputs lie at the front of the state.
  causalConvolution(la.convolution, {}, kernel, channels, mixed.data(), tokens, state.data(), convolved.data());
  for (std::int64_t t = 0; t < tokens; ++t) {
    float* result = convolved.data() + t * channels;
    // Queries and keys of each key head normalised, the queries by 1 / keyDim, the keys by
    // 1 / sqrt(keyDim).
    for (std::int64_t h = 0; h < la.keyHeads; ++h) {
      scaledRMSNorm(result + h * keyDim, keyDim, 1.0f / static_cast<float>(keyDim));
      scaledRMSNorm(result + keyRows + h * keyDim, keyDim, 1.0f / std::sqrt(static_cast<float>(keyDim)));
    }
  }

  // Each value head's recurrence runs through the tokens on its own.
  ensureSize(s.linearOut, tokens * valueRows);
  auto y = view(s.linearOut, tokens * valueRows);
  float* states = state.data() + (kernel - 1) * channels;
  // Value heads per key head: each group of them shares one query and one key but has its own
  // values and its own matrix.
  const std::int64_t group = heads / la.keyHeads;
  const std::int64_t work = tokens * heads * valueDim * keyDim * 4;
  tensors::panel::forRange(
      work < (std::int64_t{1} << 19) ? nullptr : options.pool, heads, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t h = begin; h < end; ++h) {
          float* matrix = states + h * valueDim * keyDim;  // [valueDim][keyDim]
          const std::int64_t keyHead = h / group;
          for (std::int64_t t = 0; t < tokens; ++t) {
            const float* row = convolved.data() + t * channels;
            const float* q = row + keyHead * keyDim;
            const float* k = row + keyRows + keyHead * keyDim;
            const float* v = row + 2 * keyRows + h * valueDim;
            const float input =
                decay[static_cast<std::size_t>(t * heads + h)] + la.decayBias[static_cast<std::size_t>(h)];
            // softplus is never negative, so with a positive rate the factor lies between 0 and 1:
            // the share of the old matrix that is kept.
            const float g = std::exp(-la.decayRate[static_cast<std::size_t>(h)] * softplus(input));
            const float b = sigmoid(beta[static_cast<std::size_t>(t * heads + h)]);
            float* result = y.data() + t * valueRows + h * valueDim;
            for (std::int64_t d = 0; d < valueDim; ++d) {
              float* r = matrix + d * keyDim;
              for (std::int64_t i = 0; i < keyDim; ++i) r[i] *= g;
              // What the matrix recalls for this key is compared with the wanted value, and the
              // share b of the difference is written back. A recalled 0.4, a wanted 1 and b = 0.5
              // give a delta of 0.3; as the key has a length of about 1, the matrix then recalls
              // about 0.7. The fading must come first, since the recall is measured on what is
              // left.
              const float delta = (v[d] - dot(r, k, keyDim)) * b;
              for (std::int64_t i = 0; i < keyDim; ++i) r[i] += k[i] * delta;
              // Read after the write, so a token's query sees its own key and value.
              result[d] = dot(r, q, keyDim);
            }
          }
        }
      });

  // Each head's output normed and gated by SiLU(z), then projected.
  for (std::int64_t t = 0; t < tokens; ++t) {
    for (std::int64_t h = 0; h < heads; ++h) {
      const auto offset = static_cast<std::size_t>(t * valueRows + h * valueDim);
      const auto head = y.subspan(offset, static_cast<std::size_t>(valueDim));
      // One norm weight of a head's width serves all heads.
      tensors::rmsNorm(head, la.norm, normEps, head);
      tensors::swiglu(z.subspan(offset, static_cast<std::size_t>(valueDim)), head, head);
    }
  }
  la.output.matMul(y, tokens, out, options);
}

// Per head, y_h = W_h x_h for `tokens` rows whose heads sit `inStride` apart (x_h is `inWidth`
// values at h * inStride of each row) into rows whose heads sit `outStride` apart. One token: one
// pass over the pool for every head.
void perHeadProducts(std::span<const tensors::QuantizedWeight> weights, const float* x, std::int64_t tokens,
                     std::int64_t inRow, std::int64_t inStride, float* y, std::int64_t outRow, std::int64_t outStride,
                     ForwardScratch& s, const KernelOptions& options) {
  // Neither x nor y may lie in s.gate or s.up: with several tokens those hold the packed inputs
  // and outputs.
  const auto heads = static_cast<std::int64_t>(weights.size());
  if (tokens == 1) {
    std::vector<tensors::MatVecProduct> products;
    products.reserve(weights.size());
    for (std::int64_t h = 0; h < heads; ++h) {
      const auto& w = weights[static_cast<std::size_t>(h)];
      products.push_back({&w, std::span(x + h * inStride, static_cast<std::size_t>(w.columns())),
                          std::span(y + h * outStride, static_cast<std::size_t>(w.rows()))});
    }
    tensors::quantizedMatVecs(products, options);
    return;
  }
  for (std::int64_t h = 0; h < heads; ++h) {
    const auto& w = weights[static_cast<std::size_t>(h)];
    const std::int64_t in = w.columns(), out = w.rows();
    ensureSize(s.gate, tokens * in);
    ensureSize(s.up, tokens * out);
    // A head's inputs are spread over the rows, so they are packed together for the matrix product
    // and its results are spread out again after it.
    for (std::int64_t t = 0; t < tokens; ++t) std::copy_n(x + t * inRow + h * inStride, in, s.gate.data() + t * in);
    tensors::quantizedMatMul(w, view(s.gate, tokens * in), tokens, view(s.up, tokens * out), options);
    for (std::int64_t t = 0; t < tokens; ++t) std::copy_n(s.up.data() + t * out, out, y + t * outRow + h * outStride);
  }
}

// A latent attention layer over `tokens` inputs (normed) at positions start.., its cached rows
// (the normed latent, then the rotated key part) appended to the cache; `cosine` and `sine` hold
// each token's angles of the layer's rotary embedding one after the other.
void runLatentAttention(const ModelContainer::Model& model, const DecoderLayer& layer, std::span<const float> normed,
                        std::int64_t tokens, std::int64_t start, KVCache& cache, std::int64_t cacheLayer,
                        std::span<const float> cosine, std::span<const float> sine, ForwardScratch& s,
                        std::span<float> out, const KernelOptions& options) {
  const LatentAttention& la = *layer.latent;
  const auto& rope = model.ropes[layer.rope];
  const std::int64_t pairs = rope.pairCount();
  const std::int64_t heads = model.queryHeads;
  const std::int64_t rank = la.latentRank, ropeDim = la.ropeDim, nope = la.nopeDim;
  const std::int64_t queryHead = nope + ropeDim;
  // Size of a cached row: latentRank values of the latent, then ropeDim values of the rotated key
  // part. All heads share this one row.
  const std::int64_t row = la.rowSize();

  ensureSize(s.mixed, tokens * heads * queryHead);
  ensureSize(s.convolved, tokens * row);
  auto query = view(s.mixed, tokens * heads * queryHead);
  auto latent = view(s.convolved, tokens * row);
  // The queries come from one matrix or, to save weights, from a narrow one, a norm and a wide
  // one. In both cases the latent is projected in the same pass.
  if (la.query) {
    const Projection projections[] = {{&*la.query, query}, {&la.latentDown, latent}};
    projectAll(projections, normed, tokens, options);
  } else {
    const std::int64_t queryRank = la.queryDown->rows();
    ensureSize(s.linearOut, tokens * queryRank);
    auto down = view(s.linearOut, tokens * queryRank);
    const Projection projections[] = {{&*la.queryDown, down}, {&la.latentDown, latent}};
    projectAll(projections, normed, tokens, options);
    tensors::rmsNorm(down, la.queryNorm, model.normEps, down);
    la.queryUp->matMul(down, tokens, query, options);
  }

  // The absorbed queries: per head keyUp^T times its unrotated part, then its rotated part.
  ensureSize(s.query, tokens * heads * row);
  auto absorbed = view(s.query, tokens * heads * row);
  for (std::int64_t t = 0; t < tokens; ++t) {
    const auto at = static_cast<std::size_t>(t * pairs);
    const auto c = cosine.subspan(at, static_cast<std::size_t>(pairs));
    const auto z = sine.subspan(at, static_cast<std::size_t>(pairs));
    const auto cached = latent.subspan(static_cast<std::size_t>(t * row), static_cast<std::size_t>(row));
    tensors::rmsNorm(cached.first(static_cast<std::size_t>(rank)), la.latentNorm, model.normEps,
                     cached.first(static_cast<std::size_t>(rank)));
    rope.applyRotation(cached.subspan(static_cast<std::size_t>(rank)), 1, c, z);
    // Written to the cache before attend runs, because each token also attends to itself and to
    // the earlier tokens of this call.
    std::copy(cached.begin(), cached.end(), cache.keys(cacheLayer, start + t));
    for (std::int64_t h = 0; h < heads; ++h) {
      const auto part = query.subspan(static_cast<std::size_t>((t * heads + h) * queryHead + nope),
                                      static_cast<std::size_t>(ropeDim));
      rope.applyRotation(part, 1, c, z);
      // The rotated part goes behind the first latentRank values of the head's row, the place the
      // key part has in a cached row; the values in front are filled in below.
      std::copy(part.begin(), part.end(), absorbed.begin() + (t * heads + h) * row + rank);
    }
  }
  // A query times (keyUp * latent) equals (keyUp^T * query) times latent. Moving the matrix to the
  // query's side means that the cached latents need not be expanded for every head and position.
  perHeadProducts(la.keyUp, query.data(), tokens, heads * queryHead, queryHead, absorbed.data(), heads * row, row, s,
                  options);

  ensureSize(s.attention, tokens * heads * row);
  auto attended = view(s.attention, tokens * heads * row);
  // attend takes its strides from the layer, so a latent layer must have headDim equal to this row
  // size and a single key-value head.
  attend(model, layer, cache, cacheLayer, absorbed.data(), start, tokens, attended.data(), model.pool.get());

  // Each head's weighted latent through its valueUp.
  const std::int64_t valueRow = heads * la.valueDim;
  ensureSize(s.attentionGate, tokens * valueRow);
  auto values = view(s.attentionGate, tokens * valueRow);
  perHeadProducts(la.valueUp, attended.data(), tokens, heads * row, row, values.data(), valueRow, la.valueDim, s,
                  options);
  la.output.matMul(values, tokens, out, options);
}

}  // namespace

// Lays the cache out for a model and empties it. A row size of 0 marks a layer that keeps no rows
// of its own. The capacity goes back to 0 so that the next reserve allocates; the checkpoint goes
// too, as its states belong to the old contents.
void KVCache::reset(std::span<const std::int64_t> rowSizes, std::span<const std::uint8_t> keysOnly) {
  keysOnly_.assign(keysOnly.begin(), keysOnly.end());
  // An empty list means that no layer is keys-only; any other is brought to one entry per layer,
  // with 0 for the missing ones.
  keysOnly_.resize(keysOnly.empty() ? 0 : rowSizes.size(), 0);
  keys_.assign(rowSizes.size(), {});
  values_.assign(rowSizes.size(), {});
  states_.assign(rowSizes.size(), {});
  checkpointStates_.clear();
  checkpointLength_.reset();
  rowSizes_.assign(rowSizes.begin(), rowSizes.end());
  length_ = 0;
  capacity_ = 0;
  positionOffset = 0;
}

// Shortens the cache to at most `length` tokens. Key and value rows just fall behind the length
// and are written over later. Recurrent states have no rows to drop, so they can go back to the
// checkpoint or to the start and nowhere else. Callers must read length() afterwards.
void KVCache::truncate(std::int64_t length) {
  length = std::clamp<std::int64_t>(length, 0, length_);
  const bool recurrent = std::any_of(states_.begin(), states_.end(), [](const auto& state) { return !state.empty(); });
  if (length < length_ && recurrent) {
    if (checkpointLength_ && *checkpointLength_ <= length) {
      // With 120 tokens held and a checkpoint at 99, asking for 110 gives 99 and asking for 50
      // gives 0. The states are copied, so the same checkpoint can serve again.
      states_ = checkpointStates_;
      length = *checkpointLength_;
    } else {
      length = 0;  // the states start again from zero
    }
  }
  length_ = length;
}

void KVCache::checkpoint() {
  // A cache without recurrent states, or one that has not run yet, has nothing to save; attention
  // rows can be cut at any length without a checkpoint.
  if (std::all_of(states_.begin(), states_.end(), [](const auto& state) { return state.empty(); })) return;
  checkpointStates_ = states_;
  checkpointLength_ = length_;
}

std::span<float> KVCache::recurrentState(std::int64_t layer, std::int64_t size) {
  auto& state = states_[static_cast<std::size_t>(layer)];
  // At length 0 the state starts from zero, whatever it held. The length moves at commit, after
  // the last layer, so each recurrent layer of the first call comes through here.
  if (length_ == 0) {
    state.assign(static_cast<std::size_t>(size), 0.0f);
    // A recurrent layer keeps no keys or values.
    keys_[static_cast<std::size_t>(layer)] = {};
    values_[static_cast<std::size_t>(layer)] = {};
  }
  // Catches a cache that was laid out or filled for another model.
  if (static_cast<std::int64_t>(state.size()) != size) throw RuntimeFailure("the cache does not fit the model");
  return state;
}

// Makes room for `count` more rows without changing the length. Resizing may move the buffers, so
// pointers from keys() and values() taken before are no longer good.
void KVCache::reserve(std::int64_t count) {
  const std::int64_t needed = length_ + count;
  if (needed <= capacity_) return;
  // Rounds up to whole steps: 250 rows held and 10 more need 260, which gives 512.
  capacity_ = (needed + kCacheStep - 1) / kCacheStep * kCacheStep;
  for (std::size_t l = 0; l < keys_.size(); ++l) {
    if (!states_[l].empty()) continue;
    keys_[l].resize(static_cast<std::size_t>(capacity_ * rowSizes_[l]));
    if (!keysOnly(static_cast<std::int64_t>(l))) values_[l].resize(static_cast<std::size_t>(capacity_ * rowSizes_[l]));
  }
}

std::vector<std::int64_t> ModelContainer::Model::cacheRowSizes() const {
  std::vector<std::int64_t> sizes;
  sizes.reserve(layers.size());
  for (const auto& layer : layers) {
    // A layer that reads another layer's cache gets 0, as do recurrent layers and those without a
    // mixer.
    const bool keeps = layer.mixes && !layer.linear && !layer.mamba && !layer.attention.sharedCacheOf;
    sizes.push_back(keeps ? layer.kvRowSize() : 0);
  }
  return sizes;
}

std::vector<std::uint8_t> ModelContainer::Model::cacheKeysOnly() const {
  std::vector<std::uint8_t> keysOnly;
  keysOnly.reserve(layers.size());
  for (const auto& layer : layers) keysOnly.push_back(layer.latent ? 1 : 0);
  return keysOnly;
}

bool ModelContainer::Model::hasRecurrentLayers() const {
  return std::any_of(layers.begin(), layers.end(),
                     [](const DecoderLayer& layer) { return layer.linear.has_value() || layer.mamba.has_value(); });
}

// Moves a chunk's end past a run of image tokens that it would cut, for models whose image tokens
// see one another. For {text, image, image, image, text} an end of 2 becomes 4. An end at the
// prompt's end, or beside a text token, stays.
std::size_t ModelContainer::Model::chunkEnd(std::span<const TokenID> prompt, std::size_t end) const {
  if (!imageTokensSeeEachOther) return end;
  while (end > 0 && end < prompt.size() && prompt[end - 1] == imageTokenId && prompt[end] == imageTokenId) ++end;
  return end;
}

// Takes the tokens as the positions that follow the cache's length and passes them through all
// layers, each layer adding its results to x. The final logits are left in s.logits. The cache's
// length moves only at commit, so the whole pass works with one fixed start, and rows written
// before a failure do not count.
void ModelContainer::Model::forward(std::span<const TokenID> tokens, KVCache& cache, ForwardScratch& s,
                                    bool allLogits, const ForwardImages* images) const {
  const auto count = static_cast<std::int64_t>(tokens.size());
  // An empty call would have no last token to take logits from.
  if (count == 0) throw RuntimeFailure("no tokens to process");
  // A generated token's step is timed, and runs on as many threads as have been fastest lately.
  const tensors::ThreadPool::TimedStep timedStep(count == 1 ? pool.get() : nullptr);
  const std::int64_t hidden = hiddenSize;
  // The buffers fit the widest layer.
  std::int64_t queryRowMax = 0, kvRowMax = 0;
  for (const auto& layer : layers) {
    queryRowMax = std::max(queryRowMax, queryHeads * layer.headDim);
    kvRowMax = std::max(kvRowMax, layer.kvRowSize());
  }
  const std::int64_t start = cache.length();
  // One token: the decode products, with their input as the model was loaded for.
  const KernelOptions options{pool.get(), tensors::KernelBackend::Automatic,
                              count == 1 ? decodeInput : tensors::DecodeInput::Float};

  ensureSize(s.hidden, count * hidden);
  ensureSize(s.normed, count * hidden);
  ensureSize(s.query, count * queryRowMax);
  ensureSize(s.key, count * kvRowMax);
  ensureSize(s.value, count * kvRowMax);
  // Large enough for the MLP's output as well, which borrows this buffer once attention is done.
  ensureSize(s.attention, count * std::max(queryRowMax, hidden));
  auto x = view(s.hidden, count * hidden);
  auto normed = view(s.normed, count * hidden);

  for (std::int64_t t = 0; t < count; ++t) {
    const TokenID token = tokens[static_cast<std::size_t>(t)];
    // Checked before the embedding table is indexed and before the cache is touched; image tokens
    // have to lie in the vocabulary too.
    if (token < 0 || token >= vocabularySize) {
      throw RuntimeFailure("token " + std::to_string(token) + " is outside the model's vocabulary");
    }
    const auto row = x.subspan(static_cast<std::size_t>(t * hidden), static_cast<std::size_t>(hidden));
    embedding.row(token, row);
    if (embeddingScale != 1.0f) {
      for (auto& v : row) v *= embeddingScale;
    }
  }

  // Comes after the scaling above, so embeddingScale is not applied to the image features.
  if (images) placeImageFeatures(*this, tokens, *images, x);
  // The last position each token sees in a sliding layer where an image's tokens see one another:
  // an image token sees its run's end, which must lie in this call, as must its start.
  std::vector<std::int64_t> imageSeen;
  if (imageTokensSeeEachOther && std::find(tokens.begin(), tokens.end(), imageTokenId) != tokens.end()) {
    imageSeen.resize(static_cast<std::size_t>(count));
    // Walks backwards so that each image token can take over the value of the one after it. With
    // start = 10, the tokens {text, image, image, image, text} give 10, 13, 13, 13, 14.
    for (std::int64_t t = count - 1; t >= 0; --t) {
      const auto at = static_cast<std::size_t>(t);
      const bool image = tokens[at] == imageTokenId;
      imageSeen[at] = image && t + 1 < count && tokens[at + 1] == imageTokenId ? imageSeen[at + 1] : start + t;
    }
    std::int64_t runStart = 0;
    for (std::int64_t t = 0; t < count; ++t) {
      const auto at = static_cast<std::size_t>(t);
      if (tokens[at] != imageTokenId) continue;
      if (t == 0 || tokens[at - 1] != imageTokenId) runStart = start + t;
      for (const auto& layer : layers) {
        // The run's last token must still reach its first one: a run at positions 11 to 13 has a
        // distance of 2, which fits a window of 3 and fails with one of 2.
        if (layer.slidingWindow && imageSeen[at] - runStart >= *layer.slidingWindow) {
          throw RuntimeFailure("an image's tokens do not fit in the sliding window");
        }
      }
    }
  }

  // gemma4: every layer's input of each token, (normed projection + scaled embedding) / sqrt(2).
  const auto layerCount = static_cast<std::int64_t>(layers.size());
  if (perLayerEmbedding) {
    const auto& p = *perLayerEmbedding;
    const std::int64_t row = layerCount * p.width;
    ensureSize(s.perLayer, count * row);
    ensureSize(s.projected, count * row);
    auto inputs = view(s.perLayer, count * row);
    auto projected = view(s.projected, count * row);
    // Must be read from x before the layers change it, and after the image features are in.
    p.projection.matMul(x, count, projected, options);
    const auto projectionScale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(hidden)));
    for (auto& v : projected) v *= projectionScale;
    tensors::rmsNorm(projected, p.norm, normEps, projected);
    const auto embeddingScaleOfLayers = static_cast<float>(std::sqrt(static_cast<double>(p.width)));
    const auto half = static_cast<float>(1.0 / std::sqrt(2.0));
    for (std::int64_t t = 0; t < count; ++t) {
      // An image token's own embedding is the padding token's (0); its features reach the projection.
      const TokenID given = tokens[static_cast<std::size_t>(t)];
      const TokenID token = given == imageTokenId ? 0 : given;
      const auto target = inputs.subspan(static_cast<std::size_t>(t * row), static_cast<std::size_t>(row));
      if (token < p.vocabularySize) {
        p.embedding.row(token, target);
      } else {
        // A token beyond this smaller vocabulary has no embedding of its own. The buffer still
        // holds an earlier call's values, so it is cleared and the projection alone counts.
        std::fill(target.begin(), target.end(), 0.0f);
      }
      for (std::int64_t i = 0; i < row; ++i) {
        target[static_cast<std::size_t>(i)] =
            (target[static_cast<std::size_t>(i)] * embeddingScaleOfLayers + projected[static_cast<std::size_t>(t * row + i)]) *
            half;
      }
    }
  }

  // The angles of every position for each rotary embedding, one after the other.
  std::vector<std::int64_t> ropeOffsets(ropes.size());
  std::int64_t angles = 0;
  for (std::size_t r = 0; r < ropes.size(); ++r) {
    // Each rotary embedding gets a block of count * pairs angles: 4 tokens with 32 and 64 pairs
    // put the blocks at 0 and 128, 384 values in all. Layers find theirs through layer.rope.
    ropeOffsets[r] = angles;
    angles += count * ropes[r].pairCount();
  }
  ensureSize(s.cosine, angles);
  ensureSize(s.sine, angles);
  for (std::size_t r = 0; r < ropes.size(); ++r) {
    const std::int64_t pairs = ropes[r].pairCount();
    for (std::int64_t t = 0; t < count; ++t) {
      const auto at = static_cast<std::size_t>(ropeOffsets[r] + t * pairs);
      const auto cosine = std::span(s.cosine).subspan(at, static_cast<std::size_t>(pairs));
      const auto sine = std::span(s.sine).subspan(at, static_cast<std::size_t>(pairs));
      // With images a token's rotary position can differ from its row in the cache. The offset
      // corrects the angles alone; rows are still written at start + t.
      if (mropeSection) {
        multimodalRotation(*this, ropes[r], images, t, start + t + cache.positionOffset, cosine, sine);
      } else {
        ropes[r].rotation(start + t, cosine, sine);
      }
    }
  }

  // Called once, before any layer takes a pointer into the cache.
  cache.reserve(count);
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const DecoderLayer& layer = layers[l];
    const auto layerIndex = static_cast<std::int64_t>(l);
    const std::int64_t headDim = layer.headDim;
    const std::int64_t queryRow = queryHeads * headDim;
    const std::int64_t kvRow = layer.kvRowSize();
    auto query = view(s.query, count * queryRow);
    auto key = view(s.key, count * kvRow);
    auto value = view(s.value, count * kvRow);
    auto attended = view(s.attention, count * queryRow);
    ensureSize(s.projected, count * hidden);
    auto projected = view(s.projected, count * hidden);
    if (layer.mixes) {
      tensors::rmsNorm(x, layer.inputNorm, normEps, normed);
      if (layer.mamba) {
        // The span points into the cache, so the mixer carries the state on in place.
        const auto state = cache.recurrentState(layerIndex, layer.mamba->cacheSize());
        runMamba(*layer.mamba, normed, count, state, normEps, s, projected, options);
      } else if (layer.linear) {
        const auto state = cache.recurrentState(layerIndex, layer.linear->stateSize());
        runLinearAttention(*layer.linear, normed, count, state, normEps, s, projected, options);
      } else if (layer.latent) {
        const auto at = static_cast<std::size_t>(ropeOffsets[layer.rope]);
        const auto angles = static_cast<std::size_t>(count * ropes[layer.rope].pairCount());
        runLatentAttention(*this, layer, normed, count, start, cache, layerIndex,
                           std::span<const float>(s.cosine).subspan(at, angles),
                           std::span<const float>(s.sine).subspan(at, angles), s, projected, options);
      } else {
        const AttentionWeights& a = layer.attention;
        const bool shared = a.sharedCacheOf.has_value();
        if (a.outputGate) {
          // Each head's query rows, then its gate's.
          ensureSize(s.mixed, count * 2 * queryRow);
          ensureSize(s.attentionGate, count * queryRow);
          auto both = view(s.mixed, count * 2 * queryRow);
          const Projection projections[] = {{&*a.query, both}, {&*a.key, key}, {&*a.value, value}};
          projectAll(projections, normed, count, options);
          for (std::int64_t t = 0; t < count; ++t) {
            for (std::int64_t h = 0; h < queryHeads; ++h) {
              // The query matrix gives, head by head, headDim query values and then headDim gate
              // values. They are separated here, because the rotation and attend expect a token's
              // query heads side by side.
              const float* source = both.data() + t * 2 * queryRow + h * 2 * headDim;
              std::copy_n(source, headDim, query.data() + t * queryRow + h * headDim);
              std::copy_n(source + headDim, headDim, s.attentionGate.data() + t * queryRow + h * headDim);
            }
          }
        } else if (a.fused) {
          const std::int64_t fusedRow = queryRow + 2 * kvRow;
          // This may move s.projected, which the view `projected` points into; that view is taken
          // again before the output projection.
          ensureSize(s.projected, count * fusedRow);
          auto fused = view(s.projected, count * fusedRow);
          a.fused->matMul(normed, count, fused, options);
          for (std::int64_t t = 0; t < count; ++t) {
            const float* row = fused.data() + t * fusedRow;
            std::copy_n(row, queryRow, query.data() + t * queryRow);
            std::copy_n(row + queryRow, kvRow, key.data() + t * kvRow);
            std::copy_n(row + queryRow + kvRow, kvRow, value.data() + t * kvRow);
          }
        } else if (shared) {
          // Just queries are needed: the keys and values are those of the layer named by
          // sharedCacheOf. That layer has to come earlier, so that its rows for these tokens are
          // already written.
          a.query->matMul(normed, count, query, options);
        } else if (a.valuesFromKeys) {
          const Projection projections[] = {{&*a.query, query}, {&*a.key, key}};
          projectAll(projections, normed, count, options);
          // Copied before the keys are normed and rotated, so the values stay plain.
          std::copy(key.begin(), key.end(), value.begin());
        } else {
          const Projection projections[] = {{&*a.query, query}, {&*a.key, key}, {&*a.value, value}};
          projectAll(projections, normed, count, options);
        }
        if (!a.queryNorm.empty()) {
          // Queries and keys are normed before the rotation.
          tensors::rmsNorm(query, a.queryNorm, normEps, query);
          if (!shared) tensors::rmsNorm(key, a.keyNorm, normEps, key);
        }
        if (!a.valueNorm.empty() && !shared) tensors::rmsNorm(value, a.valueNorm, normEps, value);
        const auto& rope = ropes[layer.rope];
        const std::int64_t pairs = rope.pairCount();
        for (std::int64_t t = 0; t < count; ++t) {
          if (queryScaleBeta) {
            const auto scale = static_cast<float>(
                1.0 + *queryScaleBeta * std::log1p(static_cast<double>((start + t) / queryScaleContext)));
            // At position 0 the logarithm is 0 and the scale exactly 1, so the multiplication is
            // left out.
            if (scale != 1.0f) {
              for (std::int64_t i = 0; i < queryRow; ++i) query[static_cast<std::size_t>(t * queryRow + i)] *= scale;
            }
          }
          const auto at = static_cast<std::size_t>(ropeOffsets[layer.rope] + t * pairs);
          const auto cosine = std::span<const float>(s.cosine).subspan(at, static_cast<std::size_t>(pairs));
          const auto sine = std::span<const float>(s.sine).subspan(at, static_cast<std::size_t>(pairs));
          if (layer.rotates) {
            rope.applyRotation(
                query.subspan(static_cast<std::size_t>(t * queryRow), static_cast<std::size_t>(queryRow)), queryHeads,
                cosine, sine);
          }
          if (shared) continue;
          if (layer.rotates) {
            rope.applyRotation(key.subspan(static_cast<std::size_t>(t * kvRow), static_cast<std::size_t>(kvRow)),
                               layer.keyValueHeads, cosine, sine);
          }
          // All rows of the call are in the cache before attend starts: several tokens read one
          // another's keys, and an image token reads keys that come after its own.
          std::copy_n(key.data() + t * kvRow, kvRow, cache.keys(layerIndex, start + t));
          std::copy_n(value.data() + t * kvRow, kvRow, cache.values(layerIndex, start + t));
        }
        attend(*this, layer, cache, shared ? *a.sharedCacheOf : layerIndex, query.data(), start, count, attended.data(),
               pool.get(), layer.slidingWindow && !imageSeen.empty() ? imageSeen.data() : nullptr);
        if (a.outputGate) {
          for (std::int64_t i = 0; i < count * queryRow; ++i) {
            // The gate acts on each value of each head, before the output projection mixes the
            // heads.
            attended[static_cast<std::size_t>(i)] *= sigmoid(s.attentionGate[static_cast<std::size_t>(i)]);
          }
        }

        ensureSize(s.projected, count * hidden);
        projected = view(s.projected, count * hidden);
        a.output.matMul(attended, count, projected, options);
      }
      if (!layer.attentionOutputNorm.empty()) {
        tensors::rmsNorm(projected, layer.attentionOutputNorm, normEps, projected);
      }
      for (std::int64_t i = 0; i < count * hidden; ++i)
        x[static_cast<std::size_t>(i)] += projected[static_cast<std::size_t>(i)];
    }

    if (layer.feedsForward) {
      // Normed from x after the mixer's result was added, so the MLP sees this layer's attention.
      tensors::rmsNorm(x, layer.postAttentionNorm, normEps, normed);
      // The MLP's output goes into the attention buffer, free by now and at least as large.
      ensureSize(s.attention, count * hidden);
      auto mlpOut = view(s.attention, count * hidden);
      if (const auto* gated = std::get_if<GatedMLP>(&layer.mlp)) {
        runGatedMLP(*gated, normed, count, s, mlpOut, options);
      } else {
        runExperts(std::get<MixtureOfExperts>(layer.mlp), normed, count, hidden, s, mlpOut, options);
      }
      if (layer.sideExperts) {
        // gemma4: norm(MLP) + norm(experts(norm(x))), the router on x normed without a weight and scaled.
        const auto& moe = *layer.sideExperts;
        tensors::rmsNorm(mlpOut, layer.mlpOnlyOutputNorm, normEps, mlpOut);
        ensureSize(s.expertInput, count * hidden);
        ensureSize(s.routerInput, count * hidden);
        ensureSize(s.expertOutput, count * hidden);
        auto input = view(s.expertInput, count * hidden);
        auto routed = view(s.routerInput, count * hidden);
        auto experts = view(s.expertOutput, count * hidden);
        // The experts start from x itself, not from the MLP's input or output, so both branches
        // see the same state and their sum is added once below.
        tensors::rmsNorm(x, layer.expertInputNorm, normEps, input);
        const auto rootScale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(hidden)));
        for (std::int64_t t = 0; t < count; ++t) {
          std::copy_n(x.data() + t * hidden, hidden, routed.data() + t * hidden);
          scaledRMSNorm(routed.data() + t * hidden, hidden, rootScale, normEps);
          for (std::int64_t i = 0; i < hidden; ++i) routed[static_cast<std::size_t>(t * hidden + i)] *= moe.routerInputScale[static_cast<std::size_t>(i)];
        }
        // The experts compute on `input` while the router decides on `routed`. Both are buffers
        // that runExperts does not write to, and so is s.attention, where the MLP's result waits.
        runExperts(moe, input, count, hidden, s, experts, options, routed);
        tensors::rmsNorm(experts, layer.expertOutputNorm, normEps, experts);
        for (std::int64_t i = 0; i < count * hidden; ++i)
          mlpOut[static_cast<std::size_t>(i)] += experts[static_cast<std::size_t>(i)];
      }
      if (!layer.mlpOutputNorm.empty()) tensors::rmsNorm(mlpOut, layer.mlpOutputNorm, normEps, mlpOut);
      for (std::int64_t i = 0; i < count * hidden; ++i)
        x[static_cast<std::size_t>(i)] += mlpOut[static_cast<std::size_t>(i)];
    }

    if (layer.perLayerInput) {
      // x += norm(projection(GELU(gate(x)) * this layer's input)).
      const auto& block = *layer.perLayerInput;
      const auto& p = *perLayerEmbedding;
      const std::int64_t width = p.width;
      ensureSize(s.gate, count * width);
      auto gate = view(s.gate, count * width);
      block.gate.matMul(x, count, gate, options);
      for (std::int64_t t = 0; t < count; ++t) {
        // The inputs lie token by token, and within a token layer by layer: with 30 layers of
        // width 256, token 2 in layer 5 starts at (2 * 30 + 5) * 256 = 16640.
        const float* input = s.perLayer.data() + (t * layerCount + layerIndex) * width;
        for (std::int64_t i = 0; i < width; ++i) {
          auto& g = gate[static_cast<std::size_t>(t * width + i)];
          g = geluTanh(g) * input[i];
        }
      }
      ensureSize(s.projected, count * hidden);
      projected = view(s.projected, count * hidden);
      block.projection.matMul(gate, count, projected, options);
      tensors::rmsNorm(projected, block.norm, normEps, projected);
      for (std::int64_t i = 0; i < count * hidden; ++i)
        x[static_cast<std::size_t>(i)] += projected[static_cast<std::size_t>(i)];
    }
    if (layer.outputScale != 1.0f) {
      for (auto& v : x) v *= layer.outputScale;
    }
    // Only the first layers have such features, one set for each.
    if (images && l < images->deepstack.size()) addDeepstackFeatures(*this, tokens, *images, l, x);
  }
  // Makes the new rows count. Any earlier and recurrentState would no longer see length 0 in the
  // first call.
  cache.commit(count);

  // A model without a head of its own uses its embedding matrix for the output too.
  const LinearWeight& output = head ? *head : embedding;
  // Only the last token's logits are needed to go on, so a prompt chunk of 512 tokens computes one
  // row of the vocabulary instead of 512.
  const std::int64_t first = allLogits ? 0 : count - 1;
  const std::int64_t rows = count - first;
  ensureSize(s.logits, rows * vocabularySize);
  for (std::int64_t t = first; t < count; ++t) {
    const auto row = x.subspan(static_cast<std::size_t>(t * hidden), static_cast<std::size_t>(hidden));
    const auto out = normed.subspan(static_cast<std::size_t>(t * hidden), static_cast<std::size_t>(hidden));
    tensors::rmsNorm(row, finalNorm, normEps, out);
  }
  auto logits = view(s.logits, rows * vocabularySize);
  output.matMul(normed.subspan(static_cast<std::size_t>(first * hidden), static_cast<std::size_t>(rows * hidden)), rows,
                logits, options);
  if (logitSoftcap) {
    const float cap = *logitSoftcap;
    // Squeezes the logits into the range from -cap to cap and keeps their order: with a cap of 30,
    // a logit of 60 becomes 30 * tanh(2), about 28.9.
    for (auto& v : logits) v = std::tanh(v / cap) * cap;
  }
}

}  // namespace kivo::kit_local_lm
