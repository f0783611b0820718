#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Observation/ObserverMap.hpp"

namespace kivo::provider_message_rendering {

// The bookkeeping both renderer registries share: entries keyed by id, kept by descending rank with
// equal ranks in the order of their latest registration, and observers kept until cancelled that
// hear of every registration and removal (a removal of nothing included).
template <class Entry, class Event>
class RankedRendererList {
 public:
  using IDOf = std::function<std::string(const Entry&)>;
  using RankOf = std::function<long long(const Entry&)>;

  RankedRendererList(IDOf idOf, RankOf rankOf) : idOf_(std::move(idOf)), rankOf_(std::move(rankOf)) {}

  const std::vector<Entry>& entries() const { return entries_; }

  void add(Entry entry) {
    const auto id = idOf_(entry);
    removeID(id);
    entries_.push_back(std::move(entry));
    std::stable_sort(entries_.begin(), entries_.end(),
                     [this](const Entry& a, const Entry& b) { return rankOf_(a) > rankOf_(b); });
    observers_.notify(Event::renderersChanged);
  }

  void remove(const std::string& id) {
    removeID(id);
    observers_.notify(Event::renderersChanged);
  }

  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(std::function<void(Event)> callback) {
    return observers_.add([callback = std::move(callback)](const Event& event) { callback(event); });
  }

 private:
  void removeID(const std::string& id) {
    std::erase_if(entries_, [&](const Entry& entry) { return idOf_(entry) == id; });
  }

  IDOf idOf_;
  RankOf rankOf_;
  std::vector<Entry> entries_;
  platform::observation::ObserverMap<Event> observers_;
};

}  // namespace kivo::provider_message_rendering
