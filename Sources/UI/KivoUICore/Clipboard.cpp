/*
 * Keeps the process's one installed clipboard in a function-local static that starts out empty;
 * installing swaps the pointer and hands back the previous one.
 */
#include "KivoUICore/Clipboard.hpp"

#include <utility>

namespace kivo::ui_core {
namespace {

std::shared_ptr<Clipboard>& slot() {
  static std::shared_ptr<Clipboard> installed;
  return installed;
}

}  // namespace

std::shared_ptr<Clipboard> Clipboard::installed() { return slot(); }

std::shared_ptr<Clipboard> Clipboard::install(std::shared_ptr<Clipboard> clipboard) {
  return std::exchange(slot(), std::move(clipboard));
}

}  // namespace kivo::ui_core
