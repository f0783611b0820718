#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivo::ui_core {

// The list rules the workbench registries share for records with an `id` and an `order`.

// Sorts by order ascending; equal orders keep the order they were handed in. Ids break no ties.
template <class Item>
void stableSortByOrder(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
}

// `items` with each of `batch` appended unless its id is there already (a present record wins, and
// of two records of the batch with one id the first).
template <class Item>
std::vector<Item> appendingNewIDs(std::vector<Item> items, std::vector<Item> batch) {
  for (auto& item : batch) {
    const bool present =
        std::any_of(items.begin(), items.end(), [&](const Item& other) { return other.id == item.id; });
    if (!present) items.push_back(std::move(item));
  }
  return items;
}

// The registration rule of the toolbar-like registries: appendingNewIDs(), then the whole list
// sorted by order (stable), so earlier registrations stay in front of equal orders.
template <class Item>
std::vector<Item> registeringSorted(std::vector<Item> items, std::vector<Item> batch) {
  auto merged = appendingNewIDs(std::move(items), std::move(batch));
  stableSortByOrder(merged);
  return merged;
}

// `items` without those whose id is in `ids`, the others in their order.
template <class Item>
std::vector<Item> removingIDs(std::vector<Item> items, const std::set<std::string>& ids) {
  std::erase_if(items, [&](const Item& item) { return ids.contains(item.id); });
  return items;
}

// The ids of `items`, in order.
template <class Item>
std::vector<std::string> idsOf(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace kivo::ui_core
