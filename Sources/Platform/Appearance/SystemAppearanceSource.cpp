/*
 * Keeps the process's appearance source in one atomic shared pointer, so loading and replacing it
 * need no lock, and a loaded source stays alive while its caller holds the pointer.
 */
#include "Platform/Appearance/SystemAppearanceSource.hpp"

#include <atomic>

namespace kivo::platform::appearance {
namespace {

std::atomic<std::shared_ptr<SystemAppearanceSource>>& slot() {
  static std::atomic<std::shared_ptr<SystemAppearanceSource>> installed;
  return installed;
}

}  // namespace

std::shared_ptr<SystemAppearanceSource> installedSystemAppearanceSource() { return slot().load(); }

std::shared_ptr<SystemAppearanceSource> installSystemAppearanceSource(std::shared_ptr<SystemAppearanceSource> source) {
  return slot().exchange(std::move(source));
}

}  // namespace kivo::platform::appearance
