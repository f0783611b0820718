/*
 * Keeps one process-wide save panel in a function-local static; install() swaps in the given panel
 * and hands back the previous one.
 */
#include "KivoUICore/SavePanel.hpp"

#include <utility>

namespace kivo::ui_core {
namespace {

std::shared_ptr<SavePanel>& slot() {
  static std::shared_ptr<SavePanel> installed;
  return installed;
}

}  // namespace

std::shared_ptr<SavePanel> SavePanel::installed() { return slot(); }

std::shared_ptr<SavePanel> SavePanel::install(std::shared_ptr<SavePanel> panel) {
  return std::exchange(slot(), std::move(panel));
}

}  // namespace kivo::ui_core
