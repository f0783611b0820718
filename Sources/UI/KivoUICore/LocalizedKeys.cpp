#include "KivoUICore/LocalizedKeys.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace kivo::ui_core {
namespace {

struct Slot {
  std::mutex mutex;
  std::shared_ptr<const LocalizedKeyLookup> lookup;
};

Slot& slot() {
  static Slot installed;
  return installed;
}

}  // namespace

std::string localizedKeyText(std::string_view key) {
  std::shared_ptr<const LocalizedKeyLookup> lookup;
  {
    std::lock_guard lock(slot().mutex);
    lookup = slot().lookup;
  }
  // Called outside the lock: a lookup may take its own locks, or build a view of its own.
  return lookup ? (*lookup)(key) : std::string(key);
}

LocalizedKeyLookup installLocalizedKeyLookup(LocalizedKeyLookup lookup) {
  auto next = lookup ? std::make_shared<const LocalizedKeyLookup>(std::move(lookup)) : nullptr;
  std::shared_ptr<const LocalizedKeyLookup> previous;
  {
    std::lock_guard lock(slot().mutex);
    previous = std::exchange(slot().lookup, std::move(next));
  }
  return previous ? *previous : LocalizedKeyLookup();
}

}  // namespace kivo::ui_core
