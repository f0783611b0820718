/*
 * Builds a table of rotation speeds, one per pair of values in an attention head, and turns those
 * pairs by an angle that grows with the token's position. The constructor does the costly work
 * once: it fills the plain table, then lets one scaling type reshape it and, for some types, set a
 * multiplier for the input. After that, rotation() turns a position into cosines and sines, and
 * applyRotation() uses them to change the heads in place. apply() chains the two for a single
 * call. The two steps must come from the same table, since their spans are checked against its
 * length.
 */
#include "KitLocalLMTensors/RotaryEmbedding.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {

// The cast cuts off the fraction and the remainder step then makes the count even, because values
// turn in pairs: a head of 100 with a factor of 0.25 gives 25, then 24. The result is not checked
// here; a count of zero is refused by the RotaryEmbedding constructor.
RopeParameters RopeParameters::fromConfig(const ModelConfig& config) {
  RopeParameters parameters;
  parameters.headDim = config.headDim;
  parameters.rotaryDims = static_cast<std::int64_t>(static_cast<double>(config.headDim) * config.partialRotaryFactor);
  parameters.rotaryDims -= parameters.rotaryDims % 2;
  parameters.base = config.ropeTheta;
  parameters.scaling = config.ropeScaling;
  parameters.maxPositionEmbeddings = config.maxPositionEmbeddings;
  return parameters;
}

RotaryEmbedding::RotaryEmbedding(const RopeParameters& parameters) : parameters_(parameters) {
  const auto dims = parameters.rotaryDims;
  // The negated comparison also refuses a NaN base, which `base <= 0` would let through.
  if (parameters.headDim <= 0 || dims <= 0 || dims > parameters.headDim || dims % 2 != 0 || !(parameters.base > 0)) {
    throw RuntimeFailure("invalid rotary embedding sizes");
  }
  const std::int64_t pairs = dims / 2;
  inverseFrequencies_.resize(static_cast<std::size_t>(pairs));
  // The speeds fall geometrically from 1: with base 10000 and 8 rotary dimensions the four pairs
  // get 1, 0.1, 0.01 and 0.001 radians per position.
  for (std::int64_t i = 0; i < pairs; ++i) {
    inverseFrequencies_[static_cast<std::size_t>(i)] =
        std::pow(parameters.base, -2.0 * static_cast<double>(i) / static_cast<double>(dims));
  }
  if (!parameters.scaling) return;
  const RopeScaling& scaling = *parameters.scaling;
  if (scaling.type == "default") return;
  if (scaling.type == "proportional") {
    // gemma4's full layers: pairs (i, i + headDim / 2) across the whole head at the frequencies of
    // the whole head, of which only the first rotaryDims / 2 turn (the rest keep angle zero).
    const auto half = parameters.headDim / 2;
    // Replaces the table with one entry per pair of the whole head. The loop below stays in bounds
    // because dims is even and at most headDim, so pairs <= half. An entry left at zero gives
    // cosine 1 and sine 0, which leaves its pair unchanged.
    inverseFrequencies_.assign(static_cast<std::size_t>(half), 0.0);
    for (std::int64_t i = 0; i < pairs; ++i) {
      inverseFrequencies_[static_cast<std::size_t>(i)] =
          std::pow(parameters.base, -2.0 * static_cast<double>(i) / static_cast<double>(parameters.headDim)) /
          scaling.factor;
    }
    // Only the member copy changes, so that rotaryDims stays twice the table's length, the
    // relation applyRotation() and its callers' spans depend on.
    parameters_.rotaryDims = 2 * half;
    return;
  }
  if (scaling.type == "linear") {
    // Dividing the speed stretches positions: with a factor of 2, position 10 turns as position 5
    // did before.
    for (auto& frequency : inverseFrequencies_) frequency /= scaling.factor;
    return;
  }
  if (scaling.type == "llama3") {
    // Long wavelengths are slowed by `factor`, short ones kept, the band between blended smoothly.
    const auto original = static_cast<double>(scaling.originalMaxPositionEmbeddings);
    // With an original context of 8192 and frequency factors of 1 (low) and 4 (high), the two
    // limits are wavelengths of 8192 and 2048 positions.
    const double lowWavelength = original / scaling.lowFreqFactor;
    const double highWavelength = original / scaling.highFreqFactor;
    for (auto& frequency : inverseFrequencies_) {
      const double wavelength = 2.0 * std::numbers::pi / frequency;
      if (wavelength > lowWavelength) {
        frequency /= scaling.factor;
      } else if (wavelength > highWavelength && wavelength < lowWavelength) {
        // The weight is 0 at the low limit and 1 at the high one, so the blend meets both
        // neighbouring branches without a jump. With the limits above and a factor of 8, a
        // wavelength of 4096 gives (2 - 1) / 3 = 1/3, and the frequency becomes 2/3 / 8 + 1/3,
        // about 0.417 of what it was.
        const double smooth =
            (original / wavelength - scaling.lowFreqFactor) / (scaling.highFreqFactor - scaling.lowFreqFactor);
        frequency = (1.0 - smooth) * frequency / scaling.factor + smooth * frequency;
      }
    }
    return;
  }
  if (scaling.type == "longrope" || scaling.type == "su") {
    // Each pair's wavelength stretched by its long factor; the rotated values scaled by
    // sqrt(1 + ln(context / original context) / ln(original context)) unless the config gives it.
    if (static_cast<std::int64_t>(scaling.longFactor.size()) != pairs) {
      throw RuntimeFailure("rope_scaling long_factor has " + std::to_string(scaling.longFactor.size()) +
                           " values for " + std::to_string(pairs) + " rotated pairs");
    }
    for (std::int64_t i = 0; i < pairs; ++i) {
      inverseFrequencies_[static_cast<std::size_t>(i)] /= scaling.longFactor[static_cast<std::size_t>(i)];
    }
    const auto original = static_cast<double>(scaling.originalMaxPositionEmbeddings);
    const auto context = static_cast<double>(parameters.maxPositionEmbeddings);
    if (scaling.longMscale) {
      inputScale_ = static_cast<float>(*scaling.longMscale);
    } else if (original > 1 && context > original) {
      inputScale_ = static_cast<float>(std::sqrt(1.0 + std::log(context / original) / std::log(original)));
    }
    return;
  }
  if (scaling.type == "yarn") {
    // Frequencies below the ramp between beta_fast and beta_slow rotations in the original
    // context are slowed by `factor`, those above it kept, the ramp blended linearly; the rotated
    // values are scaled by the attention factor.
    const double base = parameters.base;
    const auto original = static_cast<double>(scaling.originalMaxPositionEmbeddings);
    const auto d = static_cast<double>(dims);
    // Solves for the pair index, as a fraction, whose frequency makes the given number of full
    // turns over the original context. More rotations mean a faster pair and so a lower index.
    const auto correction = [&](double rotations) {
      return d * std::log(original / (rotations * 2.0 * std::numbers::pi)) / (2.0 * std::log(base));
    };
    // With base 10000, 64 dimensions, an original context of 4096 and betas of 32 and 1, the
    // indices are about 10.5 and 22.5, so the ramp runs from 10 to 23. Pair 16 then has a ramp of
    // 6/13.
    const double low = std::max(std::floor(correction(scaling.betaFast)), 0.0);
    double high = std::min(std::ceil(correction(scaling.betaSlow)), d - 1.0);
    // Keeps the division in the ramp from being by zero.
    if (low == high) high += 0.001;
    for (std::int64_t i = 0; i < pairs; ++i) {
      const double ramp = std::clamp((static_cast<double>(i) - low) / (high - low), 0.0, 1.0);
      const double keep = 1.0 - ramp;  // 1: the original frequency, 0: the interpolated one
      double& frequency = inverseFrequencies_[static_cast<std::size_t>(i)];
      frequency = frequency * keep + frequency / scaling.factor * (1.0 - keep);
    }
    // If both mscale values are equal the quotient is 1 and the input stays unscaled. An attention
    // factor given by the config takes precedence over the quotient.
    const auto mscaleOf = [&](double m) { return scaling.factor <= 1 ? 1.0 : 0.1 * m * std::log(scaling.factor) + 1.0; };
    inputScale_ = static_cast<float>(scaling.attentionFactor.value_or(mscaleOf(scaling.mscale) /
                                                                      mscaleOf(scaling.mscaleAllDim)));
    return;
  }
  // Reached only by a type that no branch above handled, since each of them returns.
  throw RuntimeFailure("unsupported rope scaling " + scaling.type);
}

void RotaryEmbedding::apply(std::span<float> values, std::int64_t heads, std::int64_t position) const {
  std::vector<float> cosine(inverseFrequencies_.size()), sine(inverseFrequencies_.size());
  rotation(position, cosine, sine);
  applyRotation(values, heads, cosine, sine);
}

void RotaryEmbedding::rotation(std::int64_t position, std::span<float> cosine, std::span<float> sine) const {
  if (cosine.size() != inverseFrequencies_.size() || sine.size() != inverseFrequencies_.size()) {
    throw RuntimeFailure("rotary embedding sizes do not match");
  }
  for (std::size_t i = 0; i < inverseFrequencies_.size(); ++i) {
    // The product is formed in double: at position 100000 a float angle would have steps of about
    // 0.008 radians. Only the finished cosine and sine are narrowed.
    const double angle = static_cast<double>(position) * inverseFrequencies_[i];
    cosine[i] = static_cast<float>(std::cos(angle));
    sine[i] = static_cast<float>(std::sin(angle));
  }
}

void RotaryEmbedding::applyRotation(std::span<float> values, std::int64_t heads, std::span<const float> cosine,
                                    std::span<const float> sine) const {
  const auto headDim = parameters_.headDim;
  const auto pairs = static_cast<std::int64_t>(inverseFrequencies_.size());
  if (heads < 0 || static_cast<std::int64_t>(values.size()) != heads * headDim ||
      static_cast<std::int64_t>(cosine.size()) != pairs || static_cast<std::int64_t>(sine.size()) != pairs) {
    throw RuntimeFailure("rotary embedding sizes do not match");
  }
  for (std::int64_t h = 0; h < heads; ++h) {
    float* head = values.data() + h * headDim;
    // Touches just the part that turns; values from rotaryDims up to headDim pass through unscaled
    // and unrotated.
    if (inputScale_ != 1.0f) {
      for (std::int64_t i = 0; i < parameters_.rotaryDims; ++i) head[i] *= inputScale_;
    }
    for (std::int64_t i = 0; i < pairs; ++i) {
      // With 8 rotary dimensions, pair 1 is values 1 and 5, or 2 and 3 in the traditional order.
      const std::int64_t first = parameters_.traditional ? 2 * i : i;
      const std::int64_t second = parameters_.traditional ? 2 * i + 1 : i + pairs;
      // Both values are read before either is written, because each result needs both old values.
      const float a = head[first];
      const float b = head[second];
      head[first] = a * cosine[i] - b * sine[i];
      head[second] = a * sine[i] + b * cosine[i];
    }
  }
}

}  // namespace kivo::kit_local_lm_tensors
