/*
 * Loads a model folder into a container holding the model, its tokenizer and a configuration.
 * Loading runs in stages, each needing the one before to succeed: the type check and config, the
 * tokenizer, then the model itself. The configuration is then put together from several sources:
 * the config, the side files, the tokenizer's vocabulary and the chat template's text. Small JSON
 * files are read through one size-limited helper whose empty result is an error for config.json
 * and a fallback for the others.
 */
#include "KitLocalLM/ModelContainer.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace kivo::kit_local_lm {

namespace {

// 16 MiB, or 16,777,216 bytes; a file of exactly that size is still read.
constexpr std::uintmax_t kMaxSideFileBytes = 16u << 20;

// A missing file, one whose size cannot be read and one over the limit all give none, so callers
// cannot tell them apart.
std::optional<std::string> readSideFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxSideFileBytes) return std::nullopt;
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// "eos_token_id" of generation_config.json: one id or a list.
std::vector<TokenID> generationConfigEOS(const std::filesystem::path& directory) {
  std::vector<TokenID> ids;
  const auto text = readSideFile(directory / "generation_config.json");
  if (!text) return ids;
  // With exceptions turned off, malformed text gives a discarded value, which is_object rejects
  // below.
  const auto root = nlohmann::json::parse(*text, nullptr, false);
  if (!root.is_object()) return ids;
  const auto eos = root.find("eos_token_id");
  if (eos == root.end()) return ids;
  const auto add = [&](const nlohmann::json& value) {
    // Keeps ids from 0 to 16,777,215. Others, and values that are not integers, are skipped one by
    // one, so [2, -1, "x", 7] gives 2 and 7.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < (1 << 24)) {
      ids.push_back(static_cast<TokenID>(value.get<std::int64_t>()));
    }
  };
  if (eos->is_array()) {
    for (const auto& value : *eos) add(value);
  } else {
    add(*eos);
  }
  return ids;
}

// The tool-call format is the one the chat template teaches the model; the family's otherwise.
ToolCallFormat detectToolCallFormat(const std::filesystem::path& directory, const std::string& modelType) {
  // A marker counts in whichever of the two files it stands. When neither can be read the text is
  // empty, no marker matches and the model type decides.
  std::string text = readSideFile(directory / "tokenizer_config.json").value_or("");
  text += readSideFile(directory / "chat_template.jinja").value_or("");
  if (text.find("<function=") != std::string::npos && text.find("<parameter=") != std::string::npos) {
    return ToolCallFormat::xmlFunction;
  }
  if (text.find("<|channel|>") != std::string::npos) return ToolCallFormat::harmony;
  if (text.find("<|tool_call>") != std::string::npos) return ToolCallFormat::gemma;
  if (text.find("[TOOL_CALLS]") != std::string::npos) return ToolCallFormat::mistral;
  if (text.find("<arg_key>") != std::string::npos) return ToolCallFormat::glm;
  if (text.find("<tool_call>") != std::string::npos) return ToolCallFormat::json;
  if (text.find("<|python_tag|>") != std::string::npos) return ToolCallFormat::llama3JSON;
  if (text.find("<|tool|>") != std::string::npos || text.find("functools") != std::string::npos) {
    return ToolCallFormat::phi4;
  }
  // Reached only when the text held no known marker; a type not listed gets json.
  if (modelType == "llama") return ToolCallFormat::llama3JSON;
  if (modelType == "mistral" || modelType == "mistral3") return ToolCallFormat::mistral;
  if (modelType == "phi3") return ToolCallFormat::phi4;
  if (modelType == "gemma4" || modelType == "gemma4_text") return ToolCallFormat::gemma;
  if (modelType == "glm4_moe_lite") return ToolCallFormat::glm;
  if (modelType == "nemotron_h") return ToolCallFormat::xmlFunction;
  if (modelType == "gpt_oss") return ToolCallFormat::harmony;
  return ToolCallFormat::json;
}

void refuseUnbuiltType(const std::string& modelType, const std::string& textModelType) {
  if (isBuiltModelType(modelType, textModelType)) return;
  // The inner type is named only when it adds something: "a" with inner "b" gives "model type a
  // (b)", while an absent or equal inner type gives "model type a".
  const bool wrapped = !textModelType.empty() && textModelType != modelType;
  throw RuntimeFailure("model type " + modelType + (wrapped ? " (" + textModelType + ")" : "") +
                       " is not supported by this runtime");
}

// Adds up the stored weight bytes used for one token, not the size of the whole model: of a
// mixture's routed experts only the chosen number counts, and the vision tower is left out.
std::uint64_t bytesPerToken(const ModelContainer::Model& model) {
  // Without a separate head the embedding is counted in its place; beside a head the embedding is
  // not counted.
  std::uint64_t bytes = (model.head ? *model.head : model.embedding).storedBytes();
  const auto add = [&](const std::optional<tensors::LinearWeight>& weight) {
    if (weight) bytes += weight->storedBytes();
  };
  const auto addExperts = [&](const MixtureOfExperts& moe) {
    bytes += moe.router.storedBytes();
    // A token reads the experts it chose: topK of them.
    const std::uint64_t expert = (moe.gate.empty() ? 0 : moe.gate.front().storedBytes()) +
                                 moe.up.front().storedBytes() + moe.down.front().storedBytes();
    bytes += expert * static_cast<std::uint64_t>(moe.topK);
    // And every shared expert.
    if (const auto& shared = moe.shared) {
      add(shared->gate);
      add(shared->up);
      bytes += shared->down.storedBytes();
    }
    add(moe.sharedGate);
    add(moe.latentDown);
    add(moe.latentUp);
  };
  // gemma4: a row of the per-layer embedding (negligible) and the projection beside it.
  if (model.perLayerEmbedding) bytes += model.perLayerEmbedding->projection.storedBytes();
  // The optional blocks are tested one by one and not as alternatives, so a layer that has several
  // adds them all.
  for (const auto& layer : model.layers) {
    if (const auto& block = layer.perLayerInput) bytes += block->gate.storedBytes() + block->projection.storedBytes();
    if (const auto& linear = layer.linear) {
      bytes += linear->queryKeyValue.storedBytes() + linear->outputGate.storedBytes() + linear->beta.storedBytes() +
               linear->decay.storedBytes() + linear->output.storedBytes();
    }
    if (const auto& mamba = layer.mamba) bytes += mamba->input.storedBytes() + mamba->output.storedBytes();
    if (const auto& latent = layer.latent) {
      add(latent->query);
      add(latent->queryDown);
      add(latent->queryUp);
      bytes += latent->latentDown.storedBytes() + latent->output.storedBytes();
      for (const auto& head : latent->keyUp) bytes += head.storedBytes();
      for (const auto& head : latent->valueUp) bytes += head.storedBytes();
    }
    const auto& a = layer.attention;
    // Projections a layer does not have add nothing, so separate and fused layouts need no branch.
    add(a.query);
    add(a.key);
    add(a.value);
    add(a.fused);
    bytes += a.output.storedBytes();
    if (const auto* mlp = std::get_if<GatedMLP>(&layer.mlp)) {
      add(mlp->gate);
      add(mlp->up);
      add(mlp->fused);
      bytes += mlp->down.storedBytes();
    } else {
      // Takes any MLP that is not gated to be a mixture; std::get throws if the variant holds
      // something else.
      addExperts(std::get<MixtureOfExperts>(layer.mlp));
    }
    // gemma4's mixture: experts beside the layer's own MLP.
    if (layer.sideExperts) addExperts(*layer.sideExperts);
  }
  return bytes;
}

}  // namespace

ModelContainer::ModelContainer(std::shared_ptr<const Model> model, std::shared_ptr<const Tokenizing> tokenizer,
                               ModelConfiguration configuration)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), configuration_(std::move(configuration)) {}

ModelContainer::~ModelContainer() = default;

// Looks at the type names alone, the outer one and the one in text_config, so that it works on
// configs whose other fields are unknown here.
void ModelContainer::checkModelType(const std::filesystem::path& directory) {
  const auto text = readSideFile(directory / "config.json");
  if (!text) throw RuntimeFailure("cannot read config.json");
  const auto root = nlohmann::json::parse(*text, nullptr, false);
  const auto type = root.is_object() ? root.find("model_type") : root.end();
  // The object test comes first, so the iterator is not dereferenced when the root is no object or
  // the key is missing.
  if (!root.is_object() || type == root.end() || !type->is_string()) {
    throw RuntimeFailure("invalid config.json: model_type is missing");
  }
  // Stays empty when there is no text_config or it names no type.
  std::string textType;
  if (const auto text = root.find("text_config"); text != root.end() && text->is_object()) {
    if (const auto inner = text->find("model_type"); inner != text->end() && inner->is_string()) {
      textType = inner->get<std::string>();
    }
  }
  refuseUnbuiltType(type->get<std::string>(), textType);
}

const ModelConfiguration& ModelContainer::configuration() const { return configuration_; }
const std::shared_ptr<const Tokenizing>& ModelContainer::tokenizer() const { return tokenizer_; }

// The arguments are taken by value because the coroutine goes on using them after it suspends,
// when a caller's own objects may be gone.
platform::async::Task<std::shared_ptr<ModelContainer>> ModelContainer::load(
    std::filesystem::path directory, std::shared_ptr<const TokenizerLoading> tokenizerLoader, LoadOptions options) {
  if (!tokenizerLoader) throw RuntimeFailure("no tokenizer loader was given");
  // The config first: a type the runtime does not build is refused before anything else is read.
  // The type is checked before the whole config is read, so an unbuilt type is named, never a field
  // of its own layout that the config reader does not know.
  auto readConfig = [directory] {
    checkModelType(directory);
    return tensors::ModelConfig::load(directory / "config.json");
  };
  auto config =
      co_await platform::async::runBlocking(std::move(readConfig), platform::async::WorkPriority::userInitiated);

  // Loaded before the model is built, so that a folder with an unusable tokenizer fails before
  // that work starts.
  std::shared_ptr<const Tokenizing> tokenizer = co_await tokenizerLoader->load(directory);
  if (!tokenizer) throw RuntimeFailure("the tokenizer loader returned no tokenizer");

  // Mutable so that the config can be moved out of the closure, which is therefore good for one
  // run.
  auto build = [directory, config = std::move(config), options]() mutable {
    return loadDecoderModel(directory, std::move(config), options);
  };
  std::shared_ptr<const Model> model =
      co_await platform::async::runBlocking(std::move(build), platform::async::WorkPriority::userInitiated);

  ModelConfiguration configuration;
  configuration.directory = directory;
  configuration.modelType = model->config.modelType;
  configuration.contextLength = model->config.maxPositionEmbeddings;
  // The end tokens are the union of the config's, those of generation_config.json and the
  // tokenizer's own, as each may list some that the others lack. Duplicates are removed further
  // down.
  for (const auto id : model->config.eosTokenIds) configuration.eosTokenIds.push_back(static_cast<TokenID>(id));
  for (const auto id : generationConfigEOS(directory)) configuration.eosTokenIds.push_back(id);
  if (const auto eos = tokenizer->eosToken()) {
    if (const auto id = tokenizer->tokenToId(*eos)) configuration.eosTokenIds.push_back(*id);
  }
  configuration.toolCallFormat = detectToolCallFormat(directory, configuration.modelType);
  // A harmony reply ends with its answer (<|return|>) or a call (<|call|>), whatever the configs list.
  if (configuration.toolCallFormat == ToolCallFormat::harmony) {
    for (const char* marker : {"<|return|>", "<|call|>"}) {
      // A marker the vocabulary lacks is passed over.
      if (const auto id = tokenizer->tokenToId(marker)) configuration.eosTokenIds.push_back(*id);
    }
  }
  // Sorting has to come first, because std::unique drops only neighbouring duplicates: 2, 7, 2
  // becomes 2, 2, 7 and then 2, 7.
  std::sort(configuration.eosTokenIds.begin(), configuration.eosTokenIds.end());
  configuration.eosTokenIds.erase(std::unique(configuration.eosTokenIds.begin(), configuration.eosTokenIds.end()),
                                  configuration.eosTokenIds.end());
  configuration.acceptsImages = model->vision != nullptr;
  configuration.weightBytes = bytesPerToken(*model);
  // The model and tokenizer are moved away here, so whatever reads them has to stand above this
  // line.
  co_return std::make_shared<ModelContainer>(std::move(model), std::move(tokenizer), std::move(configuration));
}

}  // namespace kivo::kit_local_lm
