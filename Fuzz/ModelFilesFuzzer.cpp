// The files of a model folder from a hub: the first input byte picks the reader, the rest is the
// file. A safetensors file (its header length, JSON header and data) is read from a file mapped as
// the runtime maps it, and each tensor's bytes must lie in the mapping and match its shape; config.json
// fails only with RuntimeFailure; tokenizer.json (with a fixed tokenizer_config.json) fails only
// with TokenizerError, and what it builds encodes and decodes a text with special tokens.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "KitLocalLMTensors/DType.hpp"
#include "KitLocalLMTensors/ModelConfig.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"
#include "KitLocalLMTensors/SafetensorsFile.hpp"
#include "KitLocalLMTokenizer/Tokenizer.hpp"
#include "KitLocalLMTokenizer/TokenizerError.hpp"

namespace tensors = kivo::kit_local_lm_tensors;
namespace tokenizer = kivo::kit_local_lm_tokenizer;

namespace {

void readSafetensors(std::string_view bytes) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kivo-fuzz-" + std::to_string(getpid()) + ".safetensors");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  try {
    const auto mapped = tensors::MappedFile::open(path);
    const auto file = tensors::SafetensorsFile::parse(mapped);
    const std::byte* begin = mapped->bytes().data();
    const std::byte* end = begin + mapped->bytes().size();
    for (const tensors::TensorView& tensor : file->tensors()) {
      if (tensor.rank() > tensors::SafetensorsFile::kMaxRank) std::abort();
      if (tensor.data.size() != static_cast<std::size_t>(tensor.elementCount()) * tensors::elementSize(tensor.dtype)) {
        std::abort();
      }
      if (!tensor.data.empty() && (tensor.data.data() < begin || tensor.data.data() + tensor.data.size() > end)) {
        std::abort();
      }
    }
  } catch (const tensors::RuntimeFailure&) {
  }
}

void readConfig(std::string_view text) {
  try {
    (void)tensors::ModelConfig::parse(text);
  } catch (const tensors::RuntimeFailure&) {
  }
}

void readTokenizer(std::string_view json) {
  static constexpr std::string_view config = R"({"bos_token": "<s>", "eos_token": "</s>", "add_bos_token": true})";
  try {
    const auto built = tokenizer::Tokenizer::fromJSON(json, config);
    const auto ids = built->encode("Hello <s> world\n\t  caf\xc3\xa9 \xf0\x9f\x98\x80 12345 </s>");
    (void)built->decode(ids);
    (void)built->decode(ids, true);
  } catch (const tokenizer::TokenizerError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      readSafetensors(rest);
      break;
    case 1:
      readConfig(rest);
      break;
    default:
      readTokenizer(rest);
      break;
  }
  return 0;
}
