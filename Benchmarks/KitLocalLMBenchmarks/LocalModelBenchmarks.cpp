// The on-device runtime on a generated model of a realistic shape: a 0.5 B-parameter qwen2 decoder
// (hidden 896, MLP 4864, 14 query and 2 key-value heads of 64, 24 layers, 151 936 tokens, tied
// embeddings), 4-bit, groups of 64, bf16 scales, random weights (about 280 MB). The model is
// written once into the private temporary directory, or into KIVO_LOCAL_LM_BENCH_MODEL, which is
// read as it is once it holds one.
// - Decode/threads: one generated token (the forward pass of one token with its logits) at a
//   context of 64 tokens, with a pool of that many threads (each step runs on as many of them as
//   the pool's StepThreadChooser picks: one, half or all). "weights_GBps" is the bytes of weights a token reads times tokens per
//   second; "stream_GBps" a plain streaming read of 512 MiB with the same threads, measured in the
//   same run; "of_bandwidth" their ratio. The products compute in float (the default);
//   DecodeRounded rounds the 4-bit products' input to 8 bits per block of 32 (roundedDecodeInput).
// - Ministral3Decode/threads: the same measure on a generated model of Ministral 3 3B's language
//   model (mistral3 wrapping ministral3: hidden 3072, MLP 9216, 32 query and 8 key-value heads of
//   128, 26 layers, 131 072 tokens, tied embeddings, yarn rope scaling with query scaling), 4-bit,
//   about 2 GB, written once into KIVO_LOCAL_LM_BENCH_MINISTRAL3 or the temporary directory.
//   Real MLX's figure for the same folder comes from the oracle's time.js (decode_families.py).
// - Qwen35Decode/threads: the same on a generated model of Qwen 3.5 0.8B's text model (qwen3_5:
//   hidden 1024, MLP 3584, 24 layers of which every fourth attends with 8 query and 2 key-value
//   heads of 256 and a quarter of each head rotated, the others gated delta-rule layers of 16 key
//   and 16 value heads of 128, 248 320 tokens, tied embeddings), 4-bit, written once into
//   KIVO_LOCAL_LM_BENCH_QWEN35 or the temporary directory. Its recurrent states cannot be cut back,
//   so the context grows by one token per iteration from 64.
// - Qwen35MoeDecode/threads: the same on a generated qwen3_5_moe model of the catalogue's mixture's
//   layer shape at a twelfth of the layers it would need to fit the disk: hidden 2048, 12 layers
//   (every fourth attends: 16 query and 2 key-value heads of 256), 64 experts of 512 with 8 chosen
//   and a shared expert of 512, linear layers of 16 key and 32 value heads of 128, 248 320 tokens,
//   tied embeddings, routers in 8 bits; a token reads the 8 chosen experts of each layer
//   (KIVO_LOCAL_LM_BENCH_QWEN35_MOE).
// - Gemma4Decode/threads: the same on a generated gemma4 model of Gemma 4 E2B's text model: hidden
//   1536, MLP 6144 (twice that in the last 20 layers, which read earlier layers' caches), 35
//   layers of which every fifth is full (8 query heads and one key-value head of 512, a quarter of
//   it turned) and the others slide over 512 positions (heads of 256), per-layer inputs of 256,
//   262 144 tokens, tied embeddings, logits capped at 30 (KIVO_LOCAL_LM_BENCH_GEMMA4).
// - Glm4MoeLiteDecode/threads: the same on a generated glm4_moe_lite model of GLM 4.7 Flash's
//   layer shape at 8 of its 47 layers (about 3 GB): hidden 2048, 20 heads of latent attention
//   (queries through a rank of 768, a latent of 512, per head 192 unrotated and 64 rotated query
//   and key values and 256 values), the first layer dense (MLP 10240), then 64 experts of 1536 with
//   4 chosen and a shared one, 154 880 tokens, its own head (KIVO_LOCAL_LM_BENCH_GLM4_MOE_LITE).
// - NemotronHDecode/threads: the same on a generated nemotron_h model of a 30B-A3B Nemotron 3
//   mixture's layer shape at 7 of its 52 layers ("MEMEM*E", about 2.7 GB): hidden 2688, Mamba-2
//   mixers of 64 heads of 64 in 8 groups with a state of 128, attention of 32 query and 2 key-value
//   heads of 128, 128 squared-ReLU experts of 1856 with 6 chosen and a shared one of 3712, 131 072
//   tokens, its own head (KIVO_LOCAL_LM_BENCH_NEMOTRON_H).
// - NemotronPuzzleDecode/threads: the same on a generated nemotron_h model in the Puzzle layout
//   (block_configs) of that layer shape at 7 layers ("MEMEM*E"), its three mixtures pruned apart:
//   128 experts of 1856 with 6 chosen, 96 of 1536 with 6 and 64 of 1344 with 4, beside the shared
//   one of 3712; the head left in bf16 as Puzzle checkpoints keep it, so it is most of what a token
//   reads (KIVO_LOCAL_LM_BENCH_NEMOTRON_PUZZLE).
// - GptOssDecode/threads: the same on a generated gpt_oss model of gpt-oss-20b's layer shape at a
//   sixth of its layers (to fit the disk): hidden 2880, 4 layers alternating sliding (128) and
//   full attention with 64 query and 8 key-value heads of 64 and sinks, 32 experts of 2880 with 4
//   chosen, 201 088 tokens, its own head, YaRN rope; mxfp4 with the embedding, the head and the
//   routers in 8-bit affine as the MLX checkpoint keeps them; a token reads its 4 experts of each
//   layer (KIVO_LOCAL_LM_BENCH_GPT_OSS).
// - Gemma4MoeDecode/threads: the same on a generated gemma4 mixture in the layout of the Gemma 4
//   26B-A4B rows at 5 layers (to fit the disk; sizes as the public model cards give them): hidden
//   2816, 4 sliding layers (1024 positions, 16 query and 8 key-value heads of 256) and a full one
//   (heads of 512, 2 key-value heads whose values are the keys' projection), an MLP of 2112 beside
//   128 experts of 704 with 8 chosen, 262 144 tokens, tied embeddings, 4-bit
//   (KIVO_LOCAL_LM_BENCH_GEMMA4_MOE).
// - Prefill/threads: a prompt of 1 000 tokens through the model, in the session's chunks.
// - TimeToFirstToken/threads: a chat session's whole answer to a 1 000-token prompt limited to one
//   token: template, tokenizer, prompt and the first token.
// cmake --build --preset release --target KitLocalLMBenchmarks &&
//   build/release/Benchmarks/KitLocalLMBenchmarks/KitLocalLMBenchmarks

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "../Support/BenchmarkFiles.hpp"
#include "../Support/MemoryBandwidth.hpp"
#include "KitLocalLM/ChatSession.hpp"
#include "KitLocalLM/DecoderModel.hpp"
#include "KitLocalLM/LocalTokenizer.hpp"
#include "KitLocalLMTestModels/TestModels.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace {

using namespace kivo::kit_local_lm;
namespace async = kivo::platform::async;

// The folder named by `variable` when it holds a model, else that folder (or a fresh temporary one)
// with the model of `shape` written into it.
std::filesystem::path modelFolder(const char* variable, const char* name, const test_models::RandomModel& shape) {
  const char* given = std::getenv(variable);
  if (given && std::filesystem::exists(std::filesystem::path(given) / "model.safetensors")) return given;
  const auto path = given ? std::filesystem::path(given) : kivo::benchmarks::freshDirectory(name);
  test_models::writeRandomModel(path, shape);
  return path;
}

std::filesystem::path modelDirectory() {
  static const std::filesystem::path directory = [] {
    test_models::RandomModel shape;
    shape.modelType = "qwen2";
    shape.hiddenSize = 896;
    shape.layers = 24;
    shape.heads = 14;
    shape.keyValueHeads = 2;
    shape.headDim = 64;
    shape.intermediateSize = 4864;
    shape.vocabularySize = 151936;
    shape.maxPositionEmbeddings = 32768;
    shape.ropeTheta = 1000000;
    return modelFolder("KIVO_LOCAL_LM_BENCH_MODEL", "local-lm-0.5b", shape);
  }();
  return directory;
}

std::filesystem::path ministral3Directory() {
  static const std::filesystem::path directory = [] {
    test_models::RandomModel shape;
    shape.modelType = "mistral3";
    shape.hiddenSize = 3072;
    shape.layers = 26;
    shape.heads = 32;
    shape.keyValueHeads = 8;
    shape.headDim = 128;
    shape.intermediateSize = 9216;
    shape.vocabularySize = 131072;
    shape.maxPositionEmbeddings = 262144;
    shape.ropeTheta = 1000000;
    shape.ropeScalingJSON =
        R"({"rope_type": "yarn", "rope_theta": 1000000.0, "factor": 16.0, "original_max_position_embeddings": 16384,)"
        R"( "beta_fast": 32.0, "beta_slow": 1.0, "mscale": 1.0, "mscale_all_dim": 1.0, "llama_4_scaling_beta": 0.1})";
    return modelFolder("KIVO_LOCAL_LM_BENCH_MINISTRAL3", "local-lm-ministral3-3b", shape);
  }();
  return directory;
}

// What Qwen 3.5's text models share: 248 320 tokens, attention every fourth layer with 2 key-value
// heads of 256 and a quarter of each head rotated, linear heads of 128.
test_models::RandomModel qwen35Shape(const char* type) {
  test_models::RandomModel shape;
  shape.modelType = type;
  shape.keyValueHeads = 2;
  shape.headDim = 256;
  shape.vocabularySize = 248320;
  shape.maxPositionEmbeddings = 262144;
  shape.ropeTheta = 10000000;
  shape.partialRotaryFactor = 0.25;
  shape.fullAttentionInterval = 4;
  shape.linearKeyHeads = 16;
  shape.linearHeadDim = 128;
  return shape;
}

std::filesystem::path qwen35Directory() {
  static const std::filesystem::path directory = [] {
    auto shape = qwen35Shape("qwen3_5");
    shape.hiddenSize = 1024;
    shape.layers = 24;
    shape.heads = 8;
    shape.intermediateSize = 3584;
    shape.linearValueHeads = 16;
    return modelFolder("KIVO_LOCAL_LM_BENCH_QWEN35", "local-lm-qwen35-0.8b", shape);
  }();
  return directory;
}

std::filesystem::path qwen35MoeDirectory() {
  static const std::filesystem::path directory = [] {
    auto shape = qwen35Shape("qwen3_5_moe");
    shape.hiddenSize = 2048;
    shape.layers = 12;
    shape.heads = 16;
    shape.linearValueHeads = 32;
    shape.experts = 64;
    shape.expertsPerToken = 8;
    shape.expertIntermediateSize = 512;
    shape.sharedExpertIntermediateSize = 512;
    return modelFolder("KIVO_LOCAL_LM_BENCH_QWEN35_MOE", "local-lm-qwen35-moe", shape);
  }();
  return directory;
}

std::filesystem::path gemma4Directory() {
  static const std::filesystem::path directory = [] {
    test_models::RandomModel shape;
    shape.modelType = "gemma4";
    shape.hiddenSize = 1536;
    shape.layers = 35;
    shape.heads = 8;
    shape.keyValueHeads = 1;
    shape.headDim = 256;
    shape.globalHeadDim = 512;
    shape.fullLayerEvery = 5;
    shape.intermediateSize = 6144;
    shape.vocabularySize = 262144;
    shape.maxPositionEmbeddings = 131072;
    shape.slidingWindow = 512;
    shape.kvSharedLayers = 20;
    shape.perLayerInputWidth = 256;
    shape.logitSoftcap = 30;
    return modelFolder("KIVO_LOCAL_LM_BENCH_GEMMA4", "local-lm-gemma4-e2b", shape);
  }();
  return directory;
}

// GLM 4.7 Flash's shape (glm4_moe_lite) at 8 of its 47 layers, so that it stays near 3 GB.
std::filesystem::path glm4MoeLiteDirectory() {
  static const std::filesystem::path directory = [] {
    test_models::RandomModel shape;
    shape.modelType = "glm4_moe_lite";
    shape.hiddenSize = 2048;
    shape.layers = 8;
    shape.heads = 20;
    shape.intermediateSize = 10240;
    shape.vocabularySize = 154880;
    shape.maxPositionEmbeddings = 202752;
    shape.ropeTheta = 1000000;
    shape.queryRank = 768;
    shape.latentRank = 512;
    shape.nopeHeadDim = 192;
    shape.ropeHeadDim = 64;
    shape.valueHeadDim = 256;
    shape.experts = 64;
    shape.expertsPerToken = 4;
    shape.expertIntermediateSize = 1536;
    shape.sharedExperts = 1;
    shape.denseLayers = 1;
    shape.routedScale = 1.8;
    return modelFolder("KIVO_LOCAL_LM_BENCH_GLM4_MOE_LITE", "local-lm-glm4-moe-lite", shape);
  }();
  return directory;
}

// The layer shape of a 30B-A3B Nemotron 3 mixture (nemotron_h) at 7 of its 52 layers.
test_models::RandomModel nemotronHShape() {
  test_models::RandomModel shape;
  shape.modelType = "nemotron_h";
  shape.blockPattern = "MEMEM*E";
  shape.layers = 7;
  shape.hiddenSize = 2688;
  shape.heads = 32;
  shape.keyValueHeads = 2;
  shape.headDim = 128;
  shape.vocabularySize = 131072;
  shape.maxPositionEmbeddings = 262144;
  shape.mambaHeads = 64;
  shape.mambaHeadDim = 64;
  shape.mambaGroups = 8;
  shape.ssmStateSize = 128;
  shape.linearConvKernel = 4;
  shape.experts = 128;
  shape.expertsPerToken = 6;
  shape.expertIntermediateSize = 1856;
  shape.sharedExpertIntermediateSize = 3712;
  shape.expertGroups = 1;
  shape.routedScale = 2.5;
  return shape;
}

// A 30B-A3B Nemotron 3 mixture's layer shape (nemotron_h) at 7 of its 52 layers, near 3 GB.
std::filesystem::path nemotronHDirectory() {
  static const std::filesystem::path directory =
      modelFolder("KIVO_LOCAL_LM_BENCH_NEMOTRON_H", "local-lm-nemotron-h", nemotronHShape());
  return directory;
}

// That shape in the Puzzle layout, each mixture pruned to its own size, the head in bf16.
std::filesystem::path nemotronPuzzleDirectory() {
  static const std::filesystem::path directory = [] {
    auto shape = nemotronHShape();
    shape.puzzleMixtures = {{128, 6, 1856}, {96, 6, 1536}, {64, 4, 1344}};
    return modelFolder("KIVO_LOCAL_LM_BENCH_NEMOTRON_PUZZLE", "local-lm-nemotron-puzzle", shape);
  }();
  return directory;
}

std::filesystem::path gptOssDirectory() {
  static const std::filesystem::path directory = [] {
    test_models::RandomModel shape;
    shape.modelType = "gpt_oss";
    shape.hiddenSize = 2880;
    shape.layers = 4;
    shape.heads = 64;
    shape.keyValueHeads = 8;
    shape.headDim = 64;
    shape.intermediateSize = 2880;
    shape.experts = 32;
    shape.expertsPerToken = 4;
    shape.vocabularySize = 201088;
    shape.maxPositionEmbeddings = 131072;
    shape.slidingWindow = 128;
    shape.ropeTheta = 150000;
    shape.ropeScalingJSON = R"({"rope_type": "yarn", "factor": 32.0, "beta_fast": 32.0, "beta_slow": 1.0, )"
                            R"("truncate": false, "original_max_position_embeddings": 4096})";
    return modelFolder("KIVO_LOCAL_LM_BENCH_GPT_OSS", "local-lm-gpt-oss-20b-4-layers", shape);
  }();
  return directory;
}

std::filesystem::path gemma4MoeDirectory() {
  static const std::filesystem::path directory = [] {
    test_models::RandomModel shape;
    shape.modelType = "gemma4";
    shape.hiddenSize = 2816;
    shape.layers = 5;
    shape.heads = 16;
    shape.keyValueHeads = 8;
    shape.headDim = 256;
    shape.globalHeadDim = 512;
    shape.keysAsValues = true;
    shape.globalKeyValueHeads = 2;
    shape.fullLayerEvery = 5;
    shape.intermediateSize = 2112;
    shape.experts = 128;
    shape.expertsPerToken = 8;
    shape.expertIntermediateSize = 704;
    shape.vocabularySize = 262144;
    shape.maxPositionEmbeddings = 262144;
    shape.slidingWindow = 1024;
    shape.kvSharedLayers = 0;
    shape.perLayerInputWidth = 0;
    shape.logitSoftcap = 30;
    return modelFolder("KIVO_LOCAL_LM_BENCH_GEMMA4_MOE", "local-lm-gemma4-26b-a4b-5-layers", shape);
  }();
  return directory;
}

// One container per thread count; the weights are mapped once by the system for all of them.
std::shared_ptr<ModelContainer> container(unsigned threads, bool roundedInput = false,
                                          const std::filesystem::path& directory = modelDirectory()) {
  static std::map<std::tuple<unsigned, bool, std::filesystem::path>, std::shared_ptr<ModelContainer>> loaded;
  auto& slot = loaded[{threads, roundedInput, directory}];
  if (!slot) {
    async::ScopedMainActor mainActor;
    auto handle = async::spawn(
        ModelContainer::load(directory, std::make_shared<LocalTokenizerLoader>(), LoadOptions{threads, roundedInput}));
    mainActor.runUntilIdle();
    slot = handle.result();
  }
  return slot;
}

std::vector<TokenID> promptTokens(std::size_t count) {
  std::vector<TokenID> tokens(count);
  for (std::size_t i = 0; i < count; ++i) tokens[i] = static_cast<TokenID>((i * 7919) % 130000);
  return tokens;
}

void decode(benchmark::State& state, bool roundedInput, const std::filesystem::path& directory = modelDirectory()) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const auto model = container(threads, roundedInput, directory);
  const auto& decoder = model->model();
  kivo::kit_local_lm_tensors::ThreadPool pool(threads);
  const double stream = kivo::benchmarks::streamingReadBandwidth(pool);
  KVCache cache;
  cache.reset(decoder.cacheRowSizes(), decoder.cacheKeysOnly());
  ForwardScratch scratch;
  decoder.forward(promptTokens(64), cache, scratch);
  const TokenID next[] = {42};
  // One step before the timing: what the first generated token prepares once stays out of it.
  decoder.forward(next, cache, scratch);
  const bool recurrent = decoder.hasRecurrentLayers();
  for (auto _ : state) {
    if (!recurrent) cache.truncate(64);
    decoder.forward(next, cache, scratch);
    benchmark::DoNotOptimize(scratch.logits.data());
  }
  const auto bytes = static_cast<double>(model->configuration().weightBytes);
  state.counters["tokens_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["weights_GBps"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stream_GBps"] = stream * 1e-9;
  state.counters["weight_MB"] = bytes * 1e-6;
  state.counters["of_bandwidth"] = benchmark::Counter(bytes / stream, benchmark::Counter::kIsIterationInvariantRate);
}

void Decode(benchmark::State& state) { decode(state, false); }
void DecodeRounded(benchmark::State& state) { decode(state, true); }
void Ministral3Decode(benchmark::State& state) { decode(state, false, ministral3Directory()); }
void Qwen35Decode(benchmark::State& state) { decode(state, false, qwen35Directory()); }
void Qwen35MoeDecode(benchmark::State& state) { decode(state, false, qwen35MoeDirectory()); }
void Gemma4Decode(benchmark::State& state) { decode(state, false, gemma4Directory()); }
void Glm4MoeLiteDecode(benchmark::State& state) { decode(state, false, glm4MoeLiteDirectory()); }
void NemotronHDecode(benchmark::State& state) { decode(state, false, nemotronHDirectory()); }
void NemotronPuzzleDecode(benchmark::State& state) { decode(state, false, nemotronPuzzleDirectory()); }
void GptOssDecode(benchmark::State& state) { decode(state, false, gptOssDirectory()); }
void Gemma4MoeDecode(benchmark::State& state) { decode(state, false, gemma4MoeDirectory()); }

void Prefill(benchmark::State& state) {
  const auto model = container(static_cast<unsigned>(state.range(0)));
  const auto& decoder = model->model();
  const auto tokens = promptTokens(1000);
  KVCache cache;
  ForwardScratch scratch;
  for (auto _ : state) {
    cache.reset(decoder.cacheRowSizes(), decoder.cacheKeysOnly());
    decoder.forward(std::span(tokens).first(500), cache, scratch);
    decoder.forward(std::span(tokens).subspan(500), cache, scratch);
    benchmark::DoNotOptimize(scratch.logits.data());
  }
  state.counters["tokens_per_s"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate);
}

void TimeToFirstToken(benchmark::State& state) {
  const auto model = container(static_cast<unsigned>(state.range(0)));
  // The generated tokenizer has one token per byte: 1 000 bytes of prompt, less the template's own.
  const std::string text(1000 - 30, 'a');
  ChatSessionOptions options;
  options.parameters.maxTokens = 1;
  async::ScopedMainActor mainActor;
  for (auto _ : state) {
    ChatSession session(model, options);
    auto channel = session.stream({ChatMessage::user(text)});
    auto drain = [](async::Channel<GenerationEvent> events) -> async::Task<std::int64_t> {
      std::int64_t prompt = 0;
      for (;;) {
        auto event = co_await events.next();
        if (!event) break;
        if (const auto* info = std::get_if<GenerationInfo>(&*event)) prompt = info->promptTokenCount;
      }
      co_return prompt;
    };
    auto handle = async::spawn(drain(channel));
    mainActor.runUntilIdle();
    state.counters["prompt_tokens"] = static_cast<double>(handle.result());
  }
}

}  // namespace

BENCHMARK(Decode)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeRounded)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ministral3Decode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Qwen35Decode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Qwen35MoeDecode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gemma4Decode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Glm4MoeLiteDecode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NemotronHDecode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NemotronPuzzleDecode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GptOssDecode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gemma4MoeDecode)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Prefill)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(TimeToFirstToken)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
