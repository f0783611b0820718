#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "ProviderNetwork/HTTPNetworkError.hpp"
#include "ProviderNetwork/HTTPRequest.hpp"
#include "ProviderNetwork/HTTPResponse.hpp"

namespace kivo::provider_network {

// The kernel-wide HTTP client. Every operation may be called from any task, several at a time;
// none needs the main actor. Responses come back whatever their status: judging the status,
// retrying and redirects are the callers' business (the platform session never follows a
// redirect). Transport failures reach the caller as the platform's own errors (URLError,
// CancellationError), untouched.
//
// An adopter supplies send and stream; get, post, sendJSON and download are written over send.
// sendJSON's typed form, which encodes and decodes records, is NetworkProvidingJSON.hpp.
class NetworkProviding {
 public:
  template <class T>
  using Task = platform::async::Task<T>;
  // Receives the response head once, before the body. Cannot fail.
  using ResponseHandler = std::function<Task<void>(HTTPResponseMetadata)>;
  // Receives each event block of the body; answers true to read on, false to stop. Cannot fail.
  using EventHandler = std::function<Task<bool>(std::string)>;

  virtual ~NetworkProviding() = default;

  // One exchange, no retries, no status check.
  virtual Task<HTTPResponse> send(HTTPRequest request) = 0;

  // Sends the request and hands the body over in event blocks, split at the first blank line
  // that ends them: CR LF CR LF, LF LF or CR CR, the delimiter never part of the block, empty
  // blocks skipped. Bytes after the last delimiter come as one last block whose answer is ignored.
  // A false answer ends the call normally; a cancelled task fails before the next byte is read.
  virtual Task<void> stream(HTTPRequest request, ResponseHandler onResponse, EventHandler onEvent) = 0;

  // A GET with these headers, no body and this time-out, through send.
  virtual Task<HTTPResponse> get(std::string url, HTTPHeaderMap headers, double timeout);

  // A POST through send, with "Content-Type" set to `contentType` (replacing a field of exactly
  // that name; a field of another letter case stays beside it).
  virtual Task<HTTPResponse> post(std::string url, std::string body, std::string contentType, HTTPHeaderMap headers,
                                  double timeout);

  // The untyped half of sendJSON: sends `encodedBody` with "Content-Type" and "Accept" set to
  // "application/json" through send and returns the response body, whatever the status.
  virtual Task<std::string> sendJSON(std::string url, HTTPMethod method, std::string encodedBody,
                                     HTTPHeaderMap headers, double timeout);

  // Fetches the source with get and writes the whole body to the destination, replacing a file
  // there (not atomically), whatever the status; returns the destination. A write failure throws
  // std::filesystem::filesystem_error.
  virtual Task<std::filesystem::path> download(std::string url, std::filesystem::path destination,
                                               HTTPHeaderMap headers, double timeout);
};

}  // namespace kivo::provider_network
