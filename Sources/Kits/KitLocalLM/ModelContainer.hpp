#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KitLocalLM/GenerationEvent.hpp"
#include "KitLocalLM/Tokenizing.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_local_lm {

struct LoadOptions {
  // Threads the kernels of one generation use, counting the generating thread; 0: the machine's
  // cores, at most 16.
  unsigned threads = 0;
  // false (the default): every product computes in float, generated tokens as the prompt.
  // true: the one-token products of 4-bit layers (every generated token) round their input to
  // 8-bit integers per block of 32 values, which meet the codes in integer multiply-adds. Faster
  // products, but not as exact: on random models the logits drift by several per cent of the
  // largest one against float, enough to change the most likely token now and then.
  bool roundedDecodeInput = false;
};

// What the runtime made of a model folder.
struct ModelConfiguration {
  std::filesystem::path directory;
  std::string modelType;                                 // config.json "model_type" (of "text_config" where it has one)
  std::int64_t contextLength = 0;                        // "max_position_embeddings": prompt and reply together
  std::vector<TokenID> eosTokenIds;                      // config.json, generation_config.json and the tokenizer's eos
  ToolCallFormat toolCallFormat = ToolCallFormat::json;  // from the chat template, else the family's
  bool acceptsImages = false;                            // a vision tower is built for the model
  std::uint64_t weightBytes = 0;                         // bytes of weights a generated token reads
};

// A loaded model: its weights (mapped from the folder's safetensors files, which must stay in
// place while the container lives), its tokenizer and configuration. Immutable once loaded and
// shared by every chat session made on it; sessions keep it alive while they generate.
class ModelContainer {
 public:
  // Reads config.json (and generation_config.json when present), awaits `tokenizerLoader` for the
  // folder and maps the weights on the worker pool. The model types built are llama, qwen2, qwen3,
  // mistral, phi3 and qwen3_moe; any other type, and any folder whose files do not fit the type,
  // fails with RuntimeFailure before anything runs. The loader's own error passes up unchanged.
  static platform::async::Task<std::shared_ptr<ModelContainer>> load(
      std::filesystem::path directory, std::shared_ptr<const TokenizerLoading> tokenizerLoader,
      LoadOptions options = {});

  // Refuses a folder whose config.json names a model type this runtime does not build, with the
  // failure `load` gives it, reading nothing but that file; so a caller can refuse a model before
  // it fetches the rest of its files. Throws RuntimeFailure when config.json cannot be read.
  static void checkModelType(const std::filesystem::path& directory);

  ~ModelContainer();
  ModelContainer(const ModelContainer&) = delete;
  ModelContainer& operator=(const ModelContainer&) = delete;

  const ModelConfiguration& configuration() const;
  const std::shared_ptr<const Tokenizing>& tokenizer() const;

  // The runtime's model behind the container (its own header; only the runtime uses it).
  struct Model;
  const Model& model() const { return *model_; }

  ModelContainer(std::shared_ptr<const Model> model, std::shared_ptr<const Tokenizing> tokenizer,
                 ModelConfiguration configuration);

 private:
  std::shared_ptr<const Model> model_;
  std::shared_ptr<const Tokenizing> tokenizer_;
  ModelConfiguration configuration_;
};

}  // namespace kivo::kit_local_lm
