/*
 * Sends requests over the one URL session and turns platform responses into the contract's types.
 * send waits for the whole body, while stream hands over the response head first and then the body
 * in blocks separated by blank lines. Both build the request with platformRequest and filter
 * headers with textFields. Neither looks at the status, so an error answer arrives like any other
 * and judging it is up to the caller.
 */
#include "ProviderNetwork/DefaultNetworkProviding.hpp"

#include <charconv>
#include <string_view>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::provider_network {

namespace {

namespace http = platform::http;

http::URLRequest platformRequest(const HTTPRequest& request) {
  http::URLRequest result;
  result.url = request.url;
  result.httpMethod = std::string(toString(request.method));
  for (const auto& [name, value] : request.headers) result.headers.add(name, value);
  // An absent body and an empty one become the same thing here.
  result.httpBody = request.body.value_or(std::string());
  result.timeoutInterval = http::TimeInterval(request.timeout);
  return result;
}

// The fields whose name and value are both UTF-8 text; a name received again (in any letter case)
// adds its value to the first one's, after ", ".
HTTPHeaderMap textFields(const http::HTTPHeaders& headers) {
  HTTPHeaderMap fields;
  for (const auto& [name, value] : headers) {
    if (!platform::unicode::isValidUTF8(name) || !platform::unicode::isValidUTF8(value)) continue;
    // The map compares names exactly, so a name in other letter case has to be searched for field
    // by field. "Vary: A" followed by "vary: B" becomes the single field "Vary" with "A, B".
    auto existing = fields.begin();
    while (existing != fields.end() && !http::HTTPHeaders::namesEqual(existing->first, name)) ++existing;
    if (existing == fields.end()) {
      fields.emplace(name, value);
    } else {
      existing->second += ", " + value;
    }
  }
  return fields;
}

// Strips spaces and tabs only and returns a view into the argument, which must outlive the result.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

HTTPResponseMetadata metadataOf(const http::HTTPURLResponse& response, const std::string& url) {
  HTTPResponseMetadata metadata;
  metadata.statusCode = response.statusCode;
  metadata.headers = textFields(response.headers);
  metadata.url = url;
  if (const auto contentType = response.value("Content-Type")) {
    std::string_view rest = *contentType;
    const std::string_view type = trimmed(rest.substr(0, rest.find(';')));
    if (!type.empty()) metadata.mimeType = platform::unicode::lowercased(type);
    // Each round drops what precedes the next semicolon and looks at one parameter. For Text/HTML;
    // q=1; Charset="UTF-8" the type is text/html, q=1 is skipped, and the second round stores
    // UTF-8. The first charset found ends the search, even when its value is empty.
    for (auto next = rest.find(';'); next != std::string_view::npos; next = rest.find(';')) {
      rest.remove_prefix(next + 1);
      const std::string_view parameter = trimmed(rest.substr(0, rest.find(';')));
      const auto equals = parameter.find('=');
      if (equals == std::string_view::npos || platform::unicode::lowercased(trimmed(parameter.substr(0, equals))) != "charset") {
        continue;
      }
      std::string_view value = trimmed(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) metadata.textEncodingName = std::string(value);
      break;
    }
  }
  if (const auto length = response.value("Content-Length")) {
    std::int64_t value = -1;
    const std::string_view text = trimmed(*length);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be one non-negative number that fits: "12, 12", "-5" and an overflowing
    // value all leave the -1 default.
    if (error == std::errc() && end == text.data() + text.size() && value >= 0) metadata.expectedContentLength = value;
  }
  return metadata;
}

// The length of the delimiter that ends the block read so far: 4 for CR LF CR LF, 2 for LF LF or
// CR CR, else 0.
std::size_t delimiterLength(std::string_view block) {
  if (block.ends_with("\r\n\r\n")) return 4;
  const std::size_t size = block.size();
  // A single CR LF does not match, as its two bytes differ; the size test keeps the index from
  // wrapping on a one-byte block.
  if (size >= 2 && block[size - 2] == block[size - 1] && (block.back() == '\n' || block.back() == '\r')) return 2;
  return 0;
}

}  // namespace

NetworkProviding::Task<HTTPResponse> DefaultNetworkProviding::send(HTTPRequest request) {
  const http::URLSession session = session_;
  http::URLSession::DataResult result = co_await session.data(platformRequest(request));
  HTTPResponse response;
  response.statusCode = result.response.statusCode;
  response.headers = textFields(result.response.headers);
  response.body = std::move(result.data);
  response.url = std::move(request.url);
  co_return response;
}

NetworkProviding::Task<void> DefaultNetworkProviding::stream(HTTPRequest request, ResponseHandler onResponse,
                                                             EventHandler onEvent) {
  // The coroutine keeps its own session object, so nothing after this line reads the service's
  // members.
  const http::URLSession session = session_;
  http::URLSession::BytesResult result = co_await session.bytes(platformRequest(request));
  HTTPResponseMetadata metadata = metadataOf(result.response, request.url);
  // Awaited before the first read of the body, so the handler has seen the head before any block
  // arrives.
  co_await onResponse(std::move(metadata));

  // Lives across chunks, so a delimiter split between two of them is still found: "data: a\n" then
  // "\ndata: b" yields "data: a" at the first byte of the second chunk and "data: b" after the
  // end.
  std::string event;
  for (;;) {
    std::optional<std::string> chunk = co_await result.bytes.next();
    if (!chunk) break;
    for (const char byte : *chunk) {
      // Runs for each byte, so cancellation is also looked for in the middle of a large chunk.
      platform::async::checkCancellation();
      event.push_back(byte);
      const std::size_t delimiter = delimiterLength(event);
      if (delimiter == 0) continue;
      event.resize(event.size() - delimiter);
      // Further blank lines between blocks produce no empty events.
      if (event.empty()) continue;
      std::string block = std::exchange(event, std::string());
      const bool readOn = co_await onEvent(std::move(block));
      // A false answer ends the stream at once; the rest of the chunk is dropped.
      if (!readOn) co_return;
    }
  }
  // The body may end without a closing delimiter; the answer is ignored as nothing is left to
  // read.
  if (!event.empty()) (void)co_await onEvent(std::move(event));
}

}  // namespace kivo::provider_network
