/*
 * Turns paging values from a query, a caller or JSON into an offset and a limit, and those into
 * positions within a list. Query text passes a strict integer parser and a chain of fallbacks,
 * then the clamping constructor. JSON decoding bypasses that constructor, so the bounds
 * calculation guards against negative values itself.
 */
#include "ProviderWebServer/WebPagination.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_web_server {

namespace {

// An optional "+" or "-", then one or more decimal digits, and nothing else; none when the value
// does not fit.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops without an error at the first foreign character, so "12a" is refused only
  // because end falls short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> number(const QueryParameters& query, const std::string& key) {
  const auto found = query.find(key);
  if (found == query.end()) return std::nullopt;
  return decimalInteger(found->second);
}

template <class BasicJson>
void encodeJson(BasicJson& value, const WebPagination& pagination) {
  value = BasicJson::object();
  value["offset"] = pagination.offset;
  value["limit"] = pagination.limit;
}

template <class BasicJson>
void decodeJson(const BasicJson& value, WebPagination& pagination) {
  pagination.offset = platform::json::require<std::int64_t>(value, "offset");
  pagination.limit = platform::json::require<std::int64_t>(value, "limit");
}

}  // namespace

WebPagination::WebPagination(std::int64_t offset, std::int64_t limit)
    : offset(std::max<std::int64_t>(offset, 0)), limit(limit <= 0 ? defaultLimit : std::min(limit, maxLimit)) {}

WebPagination WebPagination::fromQuery(const QueryParameters& query) {
  std::int64_t requested = defaultLimit;
  // A limit that is absent, malformed or not positive falls through to pageSize, then to the
  // default.
  if (const auto limit = number(query, "limit"); limit && *limit > 0) {
    requested = *limit;
  } else if (const auto pageSize = number(query, "pageSize"); pageSize && *pageSize > 0) {
    requested = *pageSize;
  }
  std::int64_t offset = 0;
  if (const auto given = number(query, "offset"); given && *given >= 0) {
    offset = *given;
  } else if (const auto page = number(query, "page"); page && *page > 0) {
    std::int64_t product = 0;
    // Page 3 with a size of 20 gives offset 40; a product beyond 64 bits falls back to 0. The size
    // used here is the one before the cap.
    offset = __builtin_mul_overflow(*page - 1, requested, &product) ? 0 : product;
  }
  return WebPagination(offset, std::min(requested, maxLimit));
}

std::pair<std::size_t, std::size_t> WebPagination::pageBounds(std::size_t count) const {
  const auto first = static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0));
  if (first >= count) return {count, count};
  const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0));
  // Adding at most what remains keeps the sum from overflowing: offset 100 and limit 50 over 120
  // items give 100 to 120.
  const std::uint64_t last = first + std::min<std::uint64_t>(length, count - first);
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

bool webPageHasMore(std::int64_t offset, std::size_t itemCount, std::int64_t total) {
  // Past this check total - offset can be neither negative nor overflow, so the cast below keeps
  // its value.
  if (offset < 0 || offset > total) return false;
  return static_cast<std::uint64_t>(itemCount) < static_cast<std::uint64_t>(total - offset);
}

KIVO_JSON_CODING(WebPagination)

}  // namespace kivo::provider_web_server
