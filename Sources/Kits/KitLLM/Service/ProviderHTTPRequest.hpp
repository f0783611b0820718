#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::kit_llm {

// The HTTP request an adapter prepares for its endpoint: method, URL, header fields in the order
// they were added, and the time-out. The caller attaches the serialised body and hands the request
// to the HTTP service.
struct ProviderHTTPRequest {
  using Field = std::pair<std::string, std::string>;

  std::string url;
  std::string httpMethod = "GET";
  std::vector<Field> headers;
  double timeoutInterval = 60;  // seconds
  std::string httpBody;

  // Adds a value; a name that is already present (compared without regard to ASCII case) gets the
  // value appended to its field, comma-separated, as HTTP allows for repeated fields.
  void addValue(std::string_view value, std::string_view field);

  // The field's value (all values, comma-separated); nothing when the field is absent.
  std::optional<std::string> value(std::string_view field) const;

  friend bool operator==(const ProviderHTTPRequest&, const ProviderHTTPRequest&) = default;
};

}  // namespace kivo::kit_llm
