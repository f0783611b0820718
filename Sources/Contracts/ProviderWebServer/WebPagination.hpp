#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_web_server {

using QueryParameters = std::unordered_map<std::string, std::string>;

// A page of a collection: where it starts and how long it is.
struct WebPagination {
  static constexpr std::int64_t defaultLimit = 50;
  static constexpr std::int64_t maxLimit = 500;

  // Offset 0, the default limit.
  WebPagination() = default;
  // Clamped: a negative offset becomes 0, a limit of 0 or less the default, one above the maximum
  // the maximum.
  WebPagination(std::int64_t offset, std::int64_t limit);

  // From the query keys "limit" (else "pageSize"), then "offset" (else "page", counted from 1).
  // Values are decimal integers with an optional sign and nothing else.
  static WebPagination fromQuery(const QueryParameters& query);

  // The items from `offset` up to `offset + limit`; empty when the offset lies past the end. Values
  // that did not pass through the clamp (a decoded pagination) are read as clamped at zero.
  template <class T>
  std::vector<T> apply(const std::vector<T>& items) const {
    const auto [begin, end] = pageBounds(items.size());
    return std::vector<T>(items.begin() + static_cast<std::ptrdiff_t>(begin),
                          items.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // The positions [first, last) of the page within `count` items.
  std::pair<std::size_t, std::size_t> pageBounds(std::size_t count) const;

  std::int64_t offset = 0;
  std::int64_t limit = defaultLimit;

  friend bool operator==(const WebPagination&, const WebPagination&) = default;
};

// Whether items follow a page of `itemCount` items at `offset` in a collection of `total` (false
// for values no page can have).
bool webPageHasMore(std::int64_t offset, std::size_t itemCount, std::int64_t total);

// {"offset", "limit"}, both required and taken as they are.
void to_json(platform::json::OrderedJson& value, const WebPagination& pagination);
void to_json(platform::json::Json& value, const WebPagination& pagination);
void from_json(const platform::json::OrderedJson& value, WebPagination& pagination);
void from_json(const platform::json::Json& value, WebPagination& pagination);

// One page with its totals; sent inside the success envelope as
// {"items", "total", "offset", "limit", "hasMore"} (WebAPICoding.hpp).
template <class T>
struct WebPageResult {
  // Cuts the page out of the whole list.
  WebPageResult(const std::vector<T>& allItems, const WebPagination& pagination)
      : items(pagination.apply(allItems)),
        total(static_cast<std::int64_t>(allItems.size())),
        offset(pagination.offset),
        limit(pagination.limit),
        hasMore(webPageHasMore(offset, items.size(), total)) {}

  // An already cut page.
  WebPageResult(std::vector<T> pageItems, std::int64_t total, std::int64_t offset, std::int64_t limit)
      : items(std::move(pageItems)),
        total(total),
        offset(offset),
        limit(limit),
        hasMore(webPageHasMore(offset, items.size(), total)) {}

  std::vector<T> items;
  std::int64_t total;
  std::int64_t offset;
  std::int64_t limit;
  bool hasMore;
};

}  // namespace kivo::provider_web_server
