/*
 * Holds the fixed table of models and answers which of them fit the memory of this machine. The
 * byte count comes from an override if one is set, else from a single measurement kept for the
 * life of the process; it is cut to whole GB and compared with each row's minimum. The queries
 * copy matching rows in table order, so that order decides what callers see first. The override
 * has a mutex, while the table and the measurement rely on thread-safe static initialisation.
 */
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#include "Platform/Async/WorkerPool.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;

namespace {

// Guards memoryOverride() alone.
std::mutex& memoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Empty means that the measured size applies; a stored 0 is a real override.
std::optional<std::uint64_t>& memoryOverride() {
  static std::optional<std::uint64_t> bytes;
  return bytes;
}

// Runs the measurement on the first call, and concurrent callers wait for it to finish. Memory
// added later is not noticed. If both sources fail the result is 0, and since the smallest
// requirement in the table is 8 GB, no model fits then.
std::uint64_t measuredMemory() {
  static const std::uint64_t bytes = [] {
    // The memory blocks are tried first because the page count leaves out memory reserved by the
    // kernel or firmware. A 16 GB machine that reports 15.5 GB would be cut to 15 and lose every
    // row that asks for 16.
    if (const auto blocks = MLXProviderCatalog::installedMemoryFromBlocks("/sys/devices/system/memory")) return *blocks;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, which the unsigned casts below would turn into a huge size.
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }();
  return bytes;
}

// Gives nullopt for a file that is missing, unreadable or empty; the line comes without its
// newline.
std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace

// Row order matters: the first fitting row of a provider becomes its default model, and series and
// provider ids are listed by first appearance. The rows are not sorted by memory, so filters must
// scan the whole table. Columns are positional, and neighbouring numbers or flags still compile
// when swapped. The series name and the provider id are independent, as "Gemma" with "mlx-gemma4"
// shows, so write both in full. The returned reference stays valid for the rest of the program.
const std::vector<MLXModelRegistration>& MLXProviderCatalog::registrations() {
  static const std::vector<MLXModelRegistration> rows{
      {"mlx-community/Qwen3-0.6B-4bit", "Qwen3 0.6B", "Qwen", "mlx-qwen", 32768, 8, 351386061LL, false, true},
      {"mlx-community/Qwen3-1.7B-4bit", "Qwen3 1.7B", "Qwen", "mlx-qwen", 32768, 8, 984015687LL, false, true},
      {"mlx-community/Qwen3-4B-Instruct-2507-4bit", "Qwen3 4B Instruct", "Qwen", "mlx-qwen", 32768, 8, 2278972236LL, false, true},
      {"mlx-community/Qwen3-8B-4bit", "Qwen3 8B", "Qwen", "mlx-qwen", 32768, 16, 4623784971LL, false, true},
      {"mlx-community/Qwen3-14B-4bit", "Qwen3 14B", "Qwen", "mlx-qwen", 32768, 16, 8323870520LL, false, true},
      {"mlx-community/Qwen3-30B-A3B-Instruct-2507-4bit", "Qwen3 30B-A3B MoE", "Qwen", "mlx-qwen", 131072, 24, 17197087380LL, false, true},
      {"mlx-community/Qwen3.5-9B-MLX-4bit", "Qwen3.5 9B", "Qwen", "mlx-qwen", 131072, 16, 5977074591LL, true, true},
      {"mlx-community/Qwen3.5-27B-Claude-4.6-Opus-Distilled-MLX-4bit", "Qwen3.5 27B Distilled", "Qwen", "mlx-qwen", 131072, 24, 15153239697LL, true, true},
      {"mlx-community/Qwen3.5-122B-A10B-4bit", "Qwen3.5 122B-A10B MoE", "Qwen", "mlx-qwen", 131072, 96, 69620619709LL, true, true},
      {"mlx-community/Qwen3.6-35B-A3B-4bit", "Qwen3.6 35B-A3B", "Qwen", "mlx-qwen", 131072, 24, 20429169263LL, true, true},
      {"mlx-community/Qwen3-VL-2B-Instruct-4bit", "Qwen3 VL 2B", "Qwen", "mlx-qwen", 32768, 8, 1798023774LL, true, false},
      {"mlx-community/Qwen3-VL-4B-Instruct-4bit", "Qwen3 VL 4B", "Qwen", "mlx-qwen", 32768, 8, 3109732071LL, true, false},
      {"mlx-community/Qwen2-VL-7B-Instruct-4bit", "Qwen2 VL 7B", "Qwen", "mlx-qwen", 32768, 16, 4683476706LL, true, false},
      {"mlx-community/Qwen3.5-0.8B-4bit", "Qwen3.5 0.8B", "Qwen", "mlx-qwen", 131072, 8, 652029391LL, true, true},
      {"mlx-community/Qwen3.5-4B-MLX-4bit", "Qwen3.5 4B", "Qwen", "mlx-qwen", 131072, 8, 3061132920LL, true, true},
      {"mlx-community/Qwen3.6-27B-4bit", "Qwen3.6 27B", "Qwen", "mlx-qwen", 131072, 24, 16081490064LL, true, true},
      {"mlx-community/Qwen3.8-27B-4bit", "Qwen3.8 27B", "Qwen", "mlx-qwen", 131072, 24, 16074310928LL, true, true},
      {"mlx-community/Llama-3.2-1B-Instruct-4bit", "Llama 3.2 1B", "Llama", "mlx-llama", 32768, 8, 712593855LL, false, true},
      {"mlx-community/Llama-3.2-3B-Instruct-4bit", "Llama 3.2 3B", "Llama", "mlx-llama", 32768, 8, 1824825759LL, false, true},
      {"mlx-community/Llama-3.3-70B-Instruct-4bit", "Llama 3.3 70B", "Llama", "mlx-llama", 131072, 64, 39706010909LL, false, true},
      {"mlx-community/Mistral-Nemo-Instruct-2407-4bit", "Mistral Nemo 12B", "Mistral", "mlx-mistral", 32768, 16, 6905203123LL, false, true},
      {"mlx-community/Ministral-3-3B-Instruct-2512-4bit", "Ministral 3 3B", "Mistral", "mlx-mistral", 131072, 8, 2779152776LL, false, true},
      {"mlx-community/Ministral-3-8B-Instruct-2512-4bit", "Ministral 3 8B", "Mistral", "mlx-mistral", 131072, 16, 5630654690LL, false, true},
      {"mlx-community/Ministral-3-14B-Instruct-2512-4bit", "Ministral 3 14B", "Mistral", "mlx-mistral", 131072, 24, 8458567190LL, false, true},
      {"mlx-community/Devstral-Small-2-24B-Instruct-2512-4bit", "Devstral Small 2 24B", "Mistral", "mlx-mistral", 131072, 24, 15136819784LL, false, true},
      {"mlx-community/gemma-4-E2B-it-4bit", "Gemma 4 E2B Instruct", "Gemma", "mlx-gemma4", 32768, 8, 3583088661LL, false, true},
      {"mlx-community/gemma-4-E4B-it-4bit", "Gemma 4 E4B Instruct", "Gemma", "mlx-gemma4", 32768, 16, 5179241512LL, false, true},
      {"mlx-community/gemma-4-E2B-4bit", "Gemma 4 E2B", "Gemma", "mlx-gemma4", 32768, 8, 3613513088LL, false, false},
      {"mlx-community/gemma-4-E4B-4bit", "Gemma 4 E4B", "Gemma", "mlx-gemma4", 32768, 16, 5249794027LL, false, false},
      {"mlx-community/gemma-4-12B-4bit", "Gemma 4 12B", "Gemma", "mlx-gemma4", 131072, 16, 11020122837LL, true, true},
      {"mlx-community/gemma-4-26B-A4B-it-4bit", "Gemma 4 26B-A4B Instruct", "Gemma", "mlx-gemma4", 131072, 32, 15373588575LL, false, true},
      {"mlx-community/gemma-4-26B-A4B-4bit", "Gemma 4 26B-A4B", "Gemma", "mlx-gemma4", 131072, 32, 15641223519LL, true, false},
      {"mlx-community/gemma-4-31B-it-4bit", "Gemma 4 31B Instruct", "Gemma", "mlx-gemma4", 131072, 32, 18444421751LL, true, true},
      {"mlx-community/gemma-4-31B-4bit", "Gemma 4 31B", "Gemma", "mlx-gemma4", 131072, 32, 18444401973LL, true, false},
      {"mlx-community/DeepSeek-R1-Distill-Qwen-1.5B-4bit", "DeepSeek R1 Distill 1.5B", "DeepSeek", "mlx-deepseek", 32768, 8, 1011386803LL, false, true},
      {"mlx-community/DeepSeek-R1-Distill-Qwen-7B-4bit", "DeepSeek R1 Distill 7B", "DeepSeek", "mlx-deepseek", 32768, 16, 4295831322LL, false, true},
      {"mlx-community/DeepSeek-R1-Distill-Qwen-14B-4bit", "DeepSeek R1 Distill 14B", "DeepSeek", "mlx-deepseek", 32768, 24, 8321034914LL, false, true},
      {"mlx-community/DeepSeek-V4-Pro-Qwen3.5-9B-4bit", "DeepSeek V4 Pro 9B", "DeepSeek", "mlx-deepseek", 131072, 16, 5970368497LL, true, true},
      {"mlx-community/Qwen2.5-Coder-3B-Instruct-4bit", "Qwen2.5 Coder 3B", "Coder", "mlx-coder", 32768, 8, 1747851791LL, false, true},
      {"mlx-community/Qwen2.5-Coder-7B-Instruct-4bit", "Qwen2.5 Coder 7B", "Coder", "mlx-coder", 32768, 16, 4295890004LL, false, true},
      {"mlx-community/Qwen3-Coder-30B-A3B-Instruct-4bit", "Qwen3 Coder 30B", "Coder", "mlx-coder", 131072, 32, 17197118924LL, false, true},
      {"mlx-community/KAT-Coder-V2.5-Dev-OptiQ-4bit", "KAT Coder V2.5 Dev", "Coder", "mlx-coder", 131072, 32, 21950414969LL, false, true},
      {"mlx-community/Phi-4-mini-instruct-4bit", "Phi-4 mini", "Microsoft", "mlx-microsoft", 32768, 8, 2180067259LL, false, true},
      {"mlx-community/gpt-oss-20b-MXFP4-Q8", "GPT-OSS 20B", "GPT-OSS", "mlx-gptoss", 131072, 24, 12104218243LL, false, true},
      {"mlx-community/GLM-4.7-Flash-4bit", "GLM 4.7 Flash", "GLM", "mlx-glm", 131072, 32, 16872850407LL, false, true},
      {"mlx-community/Ornith-1.5-9B-OptiQ-4bit", "Ornith 1.5 9B", "Ornith", "mlx-ornith", 131072, 16, 7120899829LL, false, true},
      {"mlx-community/Ornith-1.5-35B-A3B-OptiQ-4bit", "Ornith 1.5 35B-A3B", "Ornith", "mlx-ornith", 131072, 32, 23558775569LL, true, true},
      {"mlx-community/NVIDIA-Nemotron-3.5-Bolt-E4B-OptiQ-4bit", "Nemotron 3.5 Bolt E4B", "Nemotron", "mlx-nemotron", 65536, 16, 7518904295LL, true, true},
      {"mlx-community/NVIDIA-Nemotron-3.5-Lightning-30B-A3B-4bit", "Nemotron 3.5 Lightning 30B-A3B", "Nemotron", "mlx-nemotron", 131072, 24, 17792584702LL, false, true},
  };
  return rows;
}

// Multiplies the number of online memory blocks by the block size. A size text of "8000000" is
// 134217728 bytes, and 128 such blocks give 17179869184 bytes, which is 16 GB. Any failure gives
// nullopt, so that the caller can fall back to another source.
std::optional<std::uint64_t> MLXProviderCatalog::installedMemoryFromBlocks(const fs::path& memoryBlocks) {
  const auto sizeText = firstLine(memoryBlocks / "block_size_bytes");
  if (!sizeText) return std::nullopt;
  std::uint64_t blockSize = 0;
  try {
    // The kernel writes this size in hexadecimal without a prefix, so the base must be given.
    // stoull throws when there are no digits or the value is too large, and both cases end in
    // nullopt.
    blockSize = std::stoull(*sizeText, nullptr, 16);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (blockSize == 0) return std::nullopt;
  std::uint64_t blocks = 0;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing; the error ends the
  // loop instead.
  for (fs::directory_iterator it(memoryBlocks, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Accepts "memory" followed by digits only, such as "memory12". The size test is needed
    // because all_of is true for an empty range, so a bare "memory" would pass.
    if (!name.starts_with("memory") || name.size() == 6 ||
        !std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto online = firstLine(it->path() / "online");
    // A block without a readable "online" file counts as online; one that reads "0" is left out.
    if (!online || *online == "1") ++blocks;
  }
  // A scan that broke off is discarded whole, since a partial count would pass for a smaller
  // machine.
  if (error || blocks == 0) return std::nullopt;
  return blocks * blockSize;
}

// The lock covers only the look at the override and is released before measuring, which may read
// many files.
std::uint64_t MLXProviderCatalog::physicalMemoryBytes() {
  {
    std::lock_guard lock(memoryMutex());
    if (memoryOverride()) return *memoryOverride();
  }
  return measuredMemory();
}

// Starts the measurement on a worker thread, at most once per process. The result lands in the
// static inside measuredMemory(), so a later caller finds it ready or waits for the rest of the
// work.
void MLXProviderCatalog::measurePhysicalMemoryAhead() {
  static std::once_flag started;
  std::call_once(started, [] { platform::async::WorkerPool::shared().post([] { (void)measuredMemory(); }); });
}

// Affects later queries only: lists already returned, including those inside existing providers,
// stay as they are. Passing nullopt brings the measured size back.
void MLXProviderCatalog::overridePhysicalMemoryBytes(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(memoryMutex());
  memoryOverride() = bytes;
}

// The shift rounds down: 17179869184 bytes give 16, and one byte less gives 15.
std::int64_t MLXProviderCatalog::physicalMemoryGB() { return static_cast<std::int64_t>(physicalMemoryBytes() >> 30); }

// The limit is inclusive, so a 16 GB row fits a 16 GB machine. For "mlx-mistral" and 8 GB only the
// 3B row is left, as the others ask for 16 or 24. An unknown provider id gives an empty list.
std::vector<MLXModelRegistration> MLXProviderCatalog::models(const std::string& providerID, std::int64_t memoryGB) {
  std::vector<MLXModelRegistration> found;
  for (const auto& row : registrations()) {
    if (row.providerID == providerID && row.minimumRAMGB <= memoryGB) found.push_back(row);
  }
  return found;
}

// Filters by memory alone, across all providers; anything below 8 GB gives an empty list.
std::vector<MLXModelRegistration> MLXProviderCatalog::models(std::int64_t fittingMemoryGB) {
  std::vector<MLXModelRegistration> found;
  for (const auto& row : registrations()) {
    if (row.minimumRAMGB <= fittingMemoryGB) found.push_back(row);
  }
  return found;
}

std::vector<MLXModelRegistration> MLXProviderCatalog::models(const std::string& providerID) {
  return models(providerID, physicalMemoryGB());
}

std::vector<MLXModelRegistration> MLXProviderCatalog::availableModels() { return models(physicalMemoryGB()); }

// Lists a series only if at least one of its models fits. With 8 GB the result runs from Qwen to
// Microsoft, and GPT-OSS, GLM, Ornith and Nemotron are absent because their smallest rows need 16
// GB or more.
std::vector<std::string> MLXProviderCatalog::availableSeries() {
  std::vector<std::string> series;
  for (const auto& row : availableModels()) {
    // The linear search drops repeats while keeping the order of first appearance, which a set
    // would not.
    if (std::find(series.begin(), series.end(), row.series) == series.end()) series.push_back(row.series);
  }
  return series;
}

// Compares the name exactly, including case, and looks only at models that fit, so a series
// missing from availableSeries() gives an empty list.
std::vector<MLXModelRegistration> MLXProviderCatalog::modelsInSeries(const std::string& series) {
  std::vector<MLXModelRegistration> found;
  for (const auto& row : availableModels()) {
    if (row.series == series) found.push_back(row);
  }
  return found;
}

// Reads the whole table without the memory filter, so the ids are the same on every machine. A
// provider may therefore be listed while models() finds nothing for it, as with "mlx-gptoss" on 8
// GB.
std::vector<std::string> MLXProviderCatalog::providerIDs() {
  std::vector<std::string> ids;
  for (const auto& row : registrations()) {
    if (std::find(ids.begin(), ids.end(), row.providerID) == ids.end()) ids.push_back(row.providerID);
  }
  return ids;
}

}  // namespace kivo::plugin_llm_provider_mlx
