/*
 * Keeps one renderer for the whole process in a function-local static, made on first use; install
 * swaps it and hands the previous one to the caller.
 */
#include "KivoUICore/ViewImageRenderer.hpp"

#include <utility>

namespace kivo::ui_core {
namespace {

std::shared_ptr<ViewImageRenderer>& slot() {
  static std::shared_ptr<ViewImageRenderer> installed;
  return installed;
}

}  // namespace

std::shared_ptr<ViewImageRenderer> ViewImageRenderer::installed() { return slot(); }

std::shared_ptr<ViewImageRenderer> ViewImageRenderer::install(std::shared_ptr<ViewImageRenderer> renderer) {
  return std::exchange(slot(), std::move(renderer));
}

}  // namespace kivo::ui_core
