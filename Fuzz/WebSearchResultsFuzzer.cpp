// A search engine's HTML results page (well-formed UTF-8, as the search hands it on) read into the
// results the web_search tool lists: never more than the page has anchors, each with a title and a
// link; the title is one line of text without tags' line breaks or runs of blanks, trimmed; title
// and snippet are well-formed UTF-8, and the same page gives the same results.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Unicode/UTF8.hpp"
#include "PluginWebSearch/WebSearchTool.hpp"

using kivo::plugin_web_search::WebSearchTool;

namespace {

std::size_t anchorsIn(std::string_view page) {
  std::size_t count = 0;
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    if (at + 1 < page.size() && (page[at + 1] == 'a' || page[at + 1] == 'A')) ++count;
  }
  return count;
}

bool isOneTrimmedLine(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  return text.find_first_of("\r\n\t\f") == std::string_view::npos && text.find("  ") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  if (!kivo::platform::unicode::isValidUTF8(page)) return 0;
  const auto results = WebSearchTool::parseResults(page);
  if (results.size() > anchorsIn(page) || results != WebSearchTool::parseResults(page)) std::abort();
  for (std::size_t index = 0; index < results.size(); ++index) {
    const auto& result = results[index];
    if (!isOneTrimmedLine(result.title) || result.url.empty()) std::abort();
    if (!kivo::platform::unicode::isValidUTF8(result.title) || !kivo::platform::unicode::isValidUTF8(result.url)) {
      std::abort();
    }
    if (result.snippet && (result.snippet->empty() || !kivo::platform::unicode::isValidUTF8(*result.snippet))) {
      std::abort();
    }
    (void)WebSearchTool::formatResult(index, result);
  }
  return 0;
}
