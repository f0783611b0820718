#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace kivo::kit_local_lm {

// How tool calls that the model wrote as plain text, without its format's markers, are treated:
// `off` leaves them as text; `conservative` takes a reply that is nothing but one JSON object
// {"name": <declared tool>, "arguments": {...}} (or a list of such objects) as calls, and only
// when tools were offered.
enum class ToolCallRecovery { off, conservative };

// How a parsed call's arguments are checked: `permissive` asks for a JSON object (an arguments
// text holding one is read as that object); `strict` also asks for every property the tool's
// schema requires and for the JSON type the schema gives each property.
enum class ToolArgumentValidation { permissive, strict };

// The sampling and limits of one chat session. Defaults are the runtime's: temperature 0.7, top-p
// 1 (off), top-k 0 (off), min-p 0 (off), no token limit, no penalties.
struct GenerateParameters {
  float temperature = 0.7f;  // 0: always the most likely token
  float topP = 1.0f;
  int topK = 0;
  float minP = 0.0f;
  // New tokens per reply; none: until an end token or the context is full ("length" either way).
  std::optional<int> maxTokens;
  // A bounded (rotating) or quantised key-value cache; none is the only form built, a value set is
  // refused with RuntimeFailure when the session generates.
  std::optional<int> maxKVSize;
  std::optional<int> kvBits;
  int kvGroupSize = 64;
  int quantizedKVStart = 0;
  // none: a fresh random seed per session.
  std::optional<std::uint64_t> seed;
  // Penalties over the last `…ContextSize` tokens of the prompt and reply: repetition divides a
  // positive logit (multiplies a negative one) of every token seen; presence subtracts once per
  // token seen; frequency subtracts once per occurrence. none: off.
  std::optional<float> repetitionPenalty;
  int repetitionContextSize = 20;
  std::optional<float> presencePenalty;
  int presenceContextSize = 20;
  std::optional<float> frequencyPenalty;
  int frequencyContextSize = 20;
  // The prompt is processed in balanced chunks of at most this many tokens; none: 512.
  std::optional<int> prefillStepSize;
  // Called on the generating thread after each chunk with (tokens done, tokens to process).
  std::function<void(std::int64_t, std::int64_t)> prefillProgress;
  ToolCallRecovery toolCallRecovery = ToolCallRecovery::conservative;
  ToolArgumentValidation toolArgumentValidation = ToolArgumentValidation::permissive;
};

// How images and audio are prepared for a model that takes them: imageResize (width, height)
// before the model's own fitting, minPixels and maxPixels in place of its preprocessor_config.json's
// bounds (none: the model's); audio at 48 000 Hz in one channel (no built model takes audio).
struct InputProcessing {
  std::optional<std::pair<int, int>> imageResize;
  std::optional<std::int64_t> minPixels;
  std::optional<std::int64_t> maxPixels;
  int audioSampleRate = 48000;
  int audioChannels = 1;
};

}  // namespace kivo::kit_local_lm
