// Renders chat templates with the context, limits and clock of the chat-template harness, for
// differential/chat_template.py to compare with the reference engine.
//
//   fuzz-chat_template-render --context      prints the context as JSON
//   fuzz-chat_template-render FILE...        one JSON line per file: {"ok": true, "output": ...} or
//                                            {"ok": false, "error": ...}; text that is not UTF-8 comes
//                                            as "outputHex" / "errorHex", its bytes in hex

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ChatTemplateSetup.hpp"
#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateJson.hpp"
#include "Platform/Foundation/Encoding.hpp"

namespace tpl = kivo::kit_local_lm_template;

namespace {

std::string hex(std::string_view bytes) {
  return kivo::platform::foundation::hexEncode(kivo::platform::foundation::asBytes(bytes));
}

void printResult(bool ok, const std::string& text) {
  nlohmann::json line = {{"ok", ok}, {ok ? "output" : "error", text}};
  try {
    std::cout << line.dump() << '\n';
  } catch (const nlohmann::json::type_error&) {
    line[ok ? "output" : "error"] = nullptr;
    line[ok ? "outputHex" : "errorHex"] = hex(text);
    std::cout << line.dump() << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--context") {
    std::cout << nlohmann::ordered_json::parse(kivo::fuzz::chatTemplateContextJson).dump() << '\n';
    return 0;
  }
  const tpl::Value context = tpl::valueFromJson(nlohmann::ordered_json::parse(kivo::fuzz::chatTemplateContextJson));
  const tpl::RenderOptions options = kivo::fuzz::chatTemplateRenderOptions();
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::cerr << "cannot read " << argv[i] << '\n';
      return 2;
    }
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
      const tpl::ChatTemplate chatTemplate(source, options.limits);
      printResult(true, chatTemplate.render(context, options));
    } catch (const tpl::TemplateError& error) {
      printResult(false, error.what());
    }
  }
  return 0;
}
