#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

namespace kivo::platform::foundation {

// Keys in the order they were last touched, for caches that keep the newest few: touch() makes a
// key the newest, overflow() names the oldest keys beyond a bound. Each operation costs O(1) but
// overflow(), which walks only the keys it passes over.
template <class Key, class Hash = std::hash<Key>>
class RecencyOrder {
 public:
  void touch(const Key& key) {
    if (const auto found = positions_.find(key); found != positions_.end()) {
      order_.splice(order_.end(), order_, found->second);
      return;
    }
    positions_.emplace(key, order_.insert(order_.end(), key));
  }
  void erase(const Key& key) {
    const auto found = positions_.find(key);
    if (found == positions_.end()) return;
    order_.erase(found->second);
    positions_.erase(found);
  }
  bool contains(const Key& key) const { return positions_.contains(key); }
  std::size_t size() const noexcept { return order_.size(); }

  // The oldest keys that `accept` takes, oldest first, until as many keys as `bound` would be left
  // without them; keys it refuses are passed over and stay. The keys are not removed.
  template <class Accept>
  std::vector<Key> overflow(std::size_t bound, Accept&& accept) const {
    std::vector<Key> taken;
    if (order_.size() <= bound) return taken;
    const std::size_t excess = order_.size() - bound;
    for (auto key = order_.begin(); key != order_.end() && taken.size() < excess; ++key) {
      if (accept(*key)) taken.push_back(*key);
    }
    return taken;
  }
  // The oldest keys beyond `bound`, oldest first; not removed.
  std::vector<Key> overflow(std::size_t bound) const {
    return overflow(bound, [](const Key&) { return true; });
  }

 private:
  std::list<Key> order_;
  std::unordered_map<Key, typename std::list<Key>::iterator, Hash> positions_;
};

}  // namespace kivo::platform::foundation
