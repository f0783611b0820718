#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::platform::observation {

// Contributors kept by id in registration order, with observers told of every real change: the
// body of the registries that plugins feed (skills, rules). A contributor is any type with
// `std::string id() const`. Main actor only; observers are called synchronously inside the change.
template <class Contributor, class Event>
class ContributorRegistry {
 public:
  using ContributorPtr = std::shared_ptr<Contributor>;

  const std::vector<ContributorPtr>& contributors() const noexcept { return contributors_; }

  bool contains(const std::string& id) const {
    return std::any_of(contributors_.begin(), contributors_.end(),
                       [&](const auto& entry) { return entry->id() == id; });
  }

  // Appends the contributor and tells the observers, unless its id is taken (then false and no
  // change: the first contributor of an id stays).
  bool add(ContributorPtr contributor, const Event& changed) {
    if (contains(contributor->id())) return false;
    contributors_.push_back(std::move(contributor));
    observers_.notify(changed);
    return true;
  }

  // Removes every contributor of the id; tells the observers only when one was there.
  void remove(const std::string& id, const Event& changed) {
    if (std::erase_if(contributors_, [&](const auto& entry) { return entry->id() == id; }) > 0) {
      observers_.notify(changed);
    }
  }

  // Every contributor's items (`itemsOf(contributor)`) in order, items whose key is blank left out
  // and of each key only the first kept.
  template <class ItemsOf, class KeyOf, class IsBlank>
  auto firstOfEachKey(ItemsOf itemsOf, KeyOf keyOf, IsBlank isBlank) const {
    decltype(itemsOf(*contributors_.front())) result;
    std::unordered_set<std::string> seen;
    for (const auto& contributor : contributors_) {
      for (auto& item : itemsOf(*contributor)) {
        const auto& key = keyOf(item);
        if (isBlank(key) || !seen.insert(key).second) continue;
        result.push_back(std::move(item));
      }
    }
    return result;
  }

  // Per contributor, in order, its items whose key is not blank (duplicates kept) as
  // `Group{id, items}`; contributors left without items are not listed.
  template <class Group, class ItemsOf, class KeyOf, class IsBlank>
  std::vector<Group> grouped(ItemsOf itemsOf, KeyOf keyOf, IsBlank isBlank) const {
    std::vector<Group> result;
    for (const auto& contributor : contributors_) {
      auto items = itemsOf(*contributor);
      std::erase_if(items, [&](const auto& item) { return isBlank(keyOf(item)); });
      if (!items.empty()) result.push_back(Group{contributor->id(), std::move(items)});
    }
    return result;
  }

  template <class Callback>
  [[nodiscard]] std::shared_ptr<ObservationHandle> addObserver(Callback callback) {
    return observers_.add([callback = std::move(callback)](const Event& event) { callback(event); });
  }

 private:
  std::vector<ContributorPtr> contributors_;
  WeakObserverList<Event> observers_;
};

}  // namespace kivo::platform::observation
