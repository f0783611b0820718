/*
 * Holds the process's one window view host factory in a function-local static; installing replaces
 * it, and an empty function clears it.
 */
#include "KivoUICore/WindowViewHosts.hpp"

#include <utility>

namespace kivo::ui_core {
namespace {

WindowViewHostFactory& slot() {
  static WindowViewHostFactory installed;
  return installed;
}

}  // namespace

void installWindowViewHostFactory(WindowViewHostFactory factory) { slot() = std::move(factory); }

const WindowViewHostFactory& windowViewHostFactory() { return slot(); }

}  // namespace kivo::ui_core
