// A model's chat template from a downloaded model folder: parsed and rendered over a conversation
// with a system prompt, tool calls and a tool result, and a list of tools, under small limits. A
// template fails only with TemplateError, never runs past the limits and never writes more text
// than they allow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ChatTemplateSetup.hpp"
#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateJson.hpp"

namespace tpl = kivo::kit_local_lm_template;

namespace {

const tpl::Value& conversation() {
  static const tpl::Value context =
      tpl::valueFromJson(nlohmann::ordered_json::parse(kivo::fuzz::chatTemplateContextJson));
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  static const tpl::RenderOptions options = kivo::fuzz::chatTemplateRenderOptions();
  try {
    const tpl::ChatTemplate chatTemplate(source, options.limits);
    const std::string text = chatTemplate.render(conversation(), options);
    if (text.size() > options.limits.maxOutputBytes) std::abort();
  } catch (const tpl::TemplateError&) {
  }
  return 0;
}
