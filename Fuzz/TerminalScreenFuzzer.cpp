// What a program in the terminal writes, differential: the view that prints runs of plain ASCII
// (and of ASCII mixed with wide ideographs) itself, guided by the sequence tracker, must show the
// same cells, colours, cursor, history and text as the view that hands every byte to libvterm,
// and that view shows the same screen for the same output every time. The first input byte
// chooses where the output is cut into two writes, and whether the rest goes in writes of one
// byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KitTerminalCore/KivoTerminalView.hpp"

using kivo::kit_terminal_core::KivoTerminalView;
using kivo::kit_terminal_core::TerminalScreen;

namespace {

constexpr int columns = 11;
constexpr int rows = 4;

struct Look {
  TerminalScreen screen;
  TerminalScreen history;
  std::string text;
  bool operator==(const Look&) const = default;
};

Look fed(bool direct, const std::vector<std::string_view>& parts) {
  auto view = KivoTerminalView::make({columns * KivoTerminalView::cellWidth, rows * KivoTerminalView::cellHeight});
  view->setPrintsTextRunsDirectly(direct);
  for (const auto part : parts) view->receiveOutput(part);
  return {view->screen(), view->screen(view->scrollbackLines()), view->text({0, 0}, {100000, columns})};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 2048) return 0;
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> parts;
  if (data[0] == 0xff) {
    for (std::size_t at = 0; at < output.size(); ++at) parts.push_back(output.substr(at, 1));
  } else {
    const std::size_t cut = output.empty() ? 0 : data[0] % (output.size() + 1);
    parts = {output.substr(0, cut), output.substr(cut)};
  }
  const Look slow = fed(false, parts);
  // The same output gives the same screen: nothing on it depends on memory the screen never set.
  if (!(fed(false, parts) == slow)) std::abort();
  if (!(fed(true, parts) == slow)) std::abort();
  return 0;
}
