// The quantised kernels on the matrices of a 0.5B-parameter decoder (hidden 896, MLP 4864, 14
// query and 2 key-value heads of 64, 24 layers), 4-bit, groups of 64, bf16 scales and biases, with
// random weights (about 200 MB, far beyond the caches).
// - DecodeLayerStack/threads: one decode step's matrix-vector products through all 24 layers
//   (query, key and value in one pass, gate and up in one).
//   "weights_GBps" is the weight bytes read per second; "stream_GBps" a plain streaming read of a
//   512 MiB buffer with the same threads, measured in the same run; "of_bandwidth" their ratio.
// - DecodeLayerStackInt8/threads: the same with the input rounded to 8-bit integers per block of
//   32 (DecodeInput::Int8), so that the codes meet it in integer multiply-adds (AVX-512 VNNI where
//   the processor has it); DecodeLayerStackInt8AVX2 keeps to AVX2.
// - DecodeLayerStackPortable/threads: the same without the AVX2 kernels.
// - CachedMatVec: one thread on one 896 x 896 matrix (450 kB, in the caches): the kernel's own
//   speed per core, apart from memory.
// - PrefillMLP/tokens: the gate, up and down products of one layer for a prompt of that many
//   tokens, with "GFLOPS" (2 flops per weight and token).
// cmake --build --preset release --target KitLocalLMTensorsBenchmarks &&
//   build/release/Benchmarks/KitLocalLMTensorsBenchmarks/KitLocalLMTensorsBenchmarks

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../Support/MemoryBandwidth.hpp"
#include "KitLocalLMTensors/HalfFloat.hpp"
#include "KitLocalLMTensors/QuantizedKernels.hpp"

namespace {

using namespace kivo::kit_local_lm_tensors;

constexpr std::int64_t kHidden = 896;
constexpr std::int64_t kMLP = 4864;
constexpr std::int64_t kKeyValue = 128;
constexpr int kLayers = 24;
constexpr int kGroup = 64;

// A random 4-bit matrix with its storage.
struct Matrix {
  std::vector<std::uint32_t> words;
  std::vector<std::uint16_t> scales;
  std::vector<std::uint16_t> biases;
  QuantizedWeight weight;
};

std::unique_ptr<Matrix> makeMatrix(std::int64_t rows, std::int64_t columns, std::mt19937& random) {
  auto matrix = std::make_unique<Matrix>();
  matrix->words.resize(static_cast<std::size_t>(rows * columns / 8));
  for (auto& word : matrix->words) word = static_cast<std::uint32_t>(random());
  const auto groups = static_cast<std::size_t>(rows * columns / kGroup);
  std::uniform_real_distribution<float> scale(0.001f, 0.02f);
  for (std::size_t i = 0; i < groups; ++i) {
    matrix->scales.push_back(floatToBFloat16(scale(random)));
    matrix->biases.push_back(floatToBFloat16(-8.0f * scale(random)));
  }
  const TensorView words{"weight", DType::U32, {rows, columns / 8}, std::as_bytes(std::span(matrix->words))};
  const TensorView scales{"scales", DType::BF16, {rows, columns / kGroup}, std::as_bytes(std::span(matrix->scales))};
  const TensorView biases{"biases", DType::BF16, {rows, columns / kGroup}, std::as_bytes(std::span(matrix->biases))};
  matrix->weight = QuantizedWeight::fromTensors(words, scales, &biases, {QuantMode::Affine, 4, kGroup});
  return matrix;
}

struct Layer {
  std::unique_ptr<Matrix> q, k, v, o, gate, up, down;
};

const std::vector<Layer>& layerStack() {
  static const std::vector<Layer> layers = [] {
    std::mt19937 random(1);
    std::vector<Layer> result;
    for (int i = 0; i < kLayers; ++i) {
      result.push_back({makeMatrix(kHidden, kHidden, random), makeMatrix(kKeyValue, kHidden, random),
                        makeMatrix(kKeyValue, kHidden, random), makeMatrix(kHidden, kHidden, random),
                        makeMatrix(kMLP, kHidden, random), makeMatrix(kMLP, kHidden, random),
                        makeMatrix(kHidden, kMLP, random)});
    }
    return result;
  }();
  return layers;
}

std::uint64_t stackBytes() {
  std::uint64_t bytes = 0;
  for (const auto& layer : layerStack()) {
    for (const auto* m : {&layer.q, &layer.k, &layer.v, &layer.o, &layer.gate, &layer.up, &layer.down}) {
      bytes += (*m)->weight.storedBytes();
    }
  }
  return bytes;
}

void decodeStack(benchmark::State& state, KernelBackend backend, DecodeInput input) {
  ThreadPool pool(static_cast<unsigned>(state.range(0)));
  const auto& layers = layerStack();
  const KernelOptions options{&pool, backend, input};
  std::vector<float> hidden(kHidden, 0.5f), mlp(kMLP, 0.25f), outHidden(kHidden);
  const double stream = kivo::benchmarks::streamingReadBandwidth(pool);
  std::vector<float> outQuery(kHidden), outKey(kKeyValue), outValue(kKeyValue), outGate(kMLP), outUp(kMLP);
  for (auto _ : state) {
    // As a decoder calls them: the projections that share an input in one pass.
    for (const auto& layer : layers) {
      const MatVecProduct attention[] = {{&layer.q->weight, hidden, outQuery},
                                         {&layer.k->weight, hidden, outKey},
                                         {&layer.v->weight, hidden, outValue}};
      quantizedMatVecs(attention, options);
      quantizedMatVec(layer.o->weight, hidden, outHidden, options);
      const MatVecProduct mlpIn[] = {{&layer.gate->weight, hidden, outGate}, {&layer.up->weight, hidden, outUp}};
      quantizedMatVecs(mlpIn, options);
      quantizedMatVec(layer.down->weight, mlp, outHidden, options);
    }
    benchmark::DoNotOptimize(outHidden.data());
  }
  const auto bytes = static_cast<double>(stackBytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["weights_GBps"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["stream_GBps"] = stream * 1e-9;
  state.counters["weight_MB"] = bytes * 1e-6;
  state.counters["of_bandwidth"] = benchmark::Counter(bytes / stream, benchmark::Counter::kIsIterationInvariantRate);
}

void DecodeLayerStack(benchmark::State& state) { decodeStack(state, KernelBackend::Automatic, DecodeInput::Float); }
void DecodeLayerStackInt8(benchmark::State& state) { decodeStack(state, KernelBackend::Automatic, DecodeInput::Int8); }
void DecodeLayerStackInt8AVX2(benchmark::State& state) { decodeStack(state, KernelBackend::AVX2, DecodeInput::Int8); }
void DecodeLayerStackPortable(benchmark::State& state) {
  decodeStack(state, KernelBackend::Portable, DecodeInput::Float);
}

void CachedMatVec(benchmark::State& state) {
  const auto& weight = layerStack().front().q->weight;
  std::vector<float> x(kHidden, 0.5f), y(kHidden);
  for (auto _ : state) {
    quantizedMatVec(weight, x, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(weight.storedBytes()) * state.iterations());
}

void PrefillMLP(benchmark::State& state) {
  ThreadPool pool;
  const auto& layer = layerStack().front();
  const std::int64_t tokens = state.range(0);
  std::vector<float> hidden(static_cast<std::size_t>(tokens * kHidden), 0.5f);
  std::vector<float> mlp(static_cast<std::size_t>(tokens * kMLP), 0.25f);
  std::vector<float> gate(mlp.size()), out(hidden.size());
  const KernelOptions options{&pool};
  for (auto _ : state) {
    quantizedMatMul(layer.gate->weight, hidden, tokens, gate, options);
    quantizedMatMul(layer.up->weight, hidden, tokens, gate, options);
    quantizedMatMul(layer.down->weight, mlp, tokens, out, options);
    benchmark::DoNotOptimize(out.data());
  }
  const double flops = 2.0 * 3.0 * static_cast<double>(kHidden * kMLP) * static_cast<double>(tokens);
  state.counters["GFLOPS"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(DecodeLayerStack)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeLayerStackInt8)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeLayerStackInt8AVX2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeLayerStackPortable)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CachedMatVec);
BENCHMARK(PrefillMLP)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
