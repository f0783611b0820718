/*
 * Builds get, post, sendJSON and download as thin layers over the virtual send, so one adopter
 * method carries all four. The first three assemble an HTTPRequest and await send; download goes
 * through get and then hands the blocking file write to runBlocking. No layer looks at the status,
 * so the body of an error answer is returned or saved like any other.
 */
#include "ProviderNetwork/NetworkProviding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/WriteAll.hpp"

namespace kivo::provider_network {

namespace {

// Creates or truncates the file and writes the bytes to it; the previous content is gone even
// when the write fails part of the way.
void writeReplacing(const std::filesystem::path& destination, const std::string& bytes) {
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::filesystem::filesystem_error("download", destination, std::error_code(errno, std::generic_category()));
  }
  int error = platform::foundation::writeAll(fd, bytes);
  // The descriptor is closed after a failed write too, and the write error wins because it came
  // first. A close error alone still counts as a failure, since some file systems report a lost
  // write only at that point.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    throw std::filesystem::filesystem_error("download", destination, std::error_code(error, std::generic_category()));
  }
}

}  // namespace

NetworkProviding::Task<HTTPResponse> NetworkProviding::get(std::string url, HTTPHeaderMap headers, double timeout) {
  HTTPRequest request{std::move(url), HTTPMethod::get, std::move(headers), std::nullopt, timeout};
  co_return co_await send(std::move(request));
}

NetworkProviding::Task<HTTPResponse> NetworkProviding::post(std::string url, std::string body, std::string contentType,
                                                            HTTPHeaderMap headers, double timeout) {
  headers["Content-Type"] = std::move(contentType);
  HTTPRequest request{std::move(url), HTTPMethod::post, std::move(headers), std::move(body), timeout};
  co_return co_await send(std::move(request));
}

NetworkProviding::Task<std::string> NetworkProviding::sendJSON(std::string url, HTTPMethod method,
                                                               std::string encodedBody, HTTPHeaderMap headers,
                                                               double timeout) {
  headers["Content-Type"] = "application/json";
  headers["Accept"] = "application/json";
  HTTPRequest request{std::move(url), method, std::move(headers), std::move(encodedBody), timeout};
  HTTPResponse response = co_await send(std::move(request));
  // Only the body is passed on, so a caller of this form cannot tell a 200 from a 500.
  co_return std::move(response.body);
}

NetworkProviding::Task<std::filesystem::path> NetworkProviding::download(std::string url,
                                                                         std::filesystem::path destination,
                                                                         HTTPHeaderMap headers, double timeout) {
  // A transport failure throws here, before the destination is opened, so an existing file then
  // keeps its content.
  HTTPResponse response = co_await get(std::move(url), std::move(headers), timeout);
  // The lambda refers to objects in this coroutine's frame, so the write has to be over before the
  // co_await below resumes.
  auto write = [&destination, &response] { writeReplacing(destination, response.body); };
  co_await platform::async::runBlocking(std::move(write));
  co_return destination;
}

}  // namespace kivo::provider_network
