// A web page fetched for the model, as HTML: converted to Markdown in both of the converter's loop
// modes, never past the output limit (and its truncation marker), and always valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Unicode/UTF8.hpp"
#include "PluginWebFetch/HTMLToMarkdownConverter.hpp"

using kivo::plugin_web_fetch::HTMLToMarkdownConverter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  static const std::optional<std::string> base = std::string("https://example.com/docs/page.html");
  for (const auto mode : {HTMLToMarkdownConverter::LoopMode::resume, HTMLToMarkdownConverter::LoopMode::restartFromStart}) {
    const std::string markdown = HTMLToMarkdownConverter::convert(html, base, mode);
    // Characters are at most four bytes each.
    if (markdown.size() > 4 * HTMLToMarkdownConverter::maxOutputCharacters + HTMLToMarkdownConverter::truncationMarker.size()) {
      std::abort();
    }
    if (!kivo::platform::unicode::isValidUTF8(markdown)) std::abort();
  }
  return 0;
}
