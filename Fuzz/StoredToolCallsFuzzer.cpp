// A message row's stored tool-call list, which an older version or another writer of the store may
// have written, differential: the store's reader (which takes its own written form without a
// document) must read every text as the full JSON parse reads it, and a list it reads must be
// written back as a text it reads again as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "PluginMessageManager/MessageModel.hpp"

namespace {

using kivo::plugin_message_manager::MessageModel;
using kivo::provider_message::MessageToolCall;

std::optional<std::vector<MessageToolCall>> fullParse(std::string_view text) {
  if (text == "null") return std::nullopt;
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  try {
    return json.get<std::vector<MessageToolCall>>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = MessageModel::decodeToolCalls(text);
  if (read != fullParse(text)) std::abort();
  if (read) {
    // What the store writes drops results; a list without them reads back as itself.
    auto calls = *read;
    for (auto& call : calls) call.result.reset();
    const auto written = MessageModel::encodeToolCalls(calls);
    if (!written || MessageModel::decodeToolCalls(*written) != calls) std::abort();
  }
  return 0;
}
