#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"

namespace kivo::test {

// A model hub on 127.0.0.1 for download tests: recursive tree listings under
// "/api/models/<owner>/<name>/tree/main" and files under "/<owner>/<name>/resolve/main/<path>",
// with "Range: bytes=N-" honoured when "If-Range" matches the file's ETag (or Last-Modified), a
// whole 200 answer when it does not, and 416 for a range at or past the end. Faults are queued per
// file and used by the next request of that file.
class FakeModelHub {
 public:
  struct File {
    std::string path;
    std::string bytes;
    std::string etag = "\"v1\"";
    std::optional<std::string> lastModified;
    bool listsSize = true;  // false: the listing gives no size
  };
  struct Fault {
    std::optional<int> status;                // answer with this status and no body
    std::optional<std::size_t> dropAfter;     // close after this many body bytes
    std::optional<std::size_t> holdAfter;     // send this many body bytes, then wait for `gate`
    Gate gate;
    bool ignoreRange = false;                 // answer 200 with the whole file whatever was asked
    bool partialWithoutRange = false;         // answer 206 even without a range
    bool ignoreIfRange = false;               // honour a range whatever "If-Range" says
  };

  FakeModelHub();

  // "http://127.0.0.1:<port>": an endpoint for the hub client.
  std::string endpoint() const { return server_.url(""); }
  FakeHttpServer& server() { return server_; }

  void addModel(const std::string& modelID, std::vector<File> files);
  // New content (and ETag) for a file of a model.
  void replaceFile(const std::string& modelID, File file);
  void queueFault(const std::string& modelID, const std::string& path, Fault fault);
  // The listing of every model answers this status (0: the real listing again).
  void setListingStatus(int status);
  void setListingBody(std::optional<std::string> body);

  // Requests whose target starts with "/<modelID>/resolve/main/<path>".
  std::vector<RecordedRequest> fileRequests(const std::string& modelID, const std::string& path) const;
  std::size_t listingRequests() const;

 private:
  Reply answer(const RecordedRequest& request);

  struct State {
    std::map<std::string, std::vector<File>> models;
    std::map<std::string, std::vector<Fault>> faults;  // key: model + "/" + path
    int listingStatus = 0;
    std::optional<std::string> listingBody;
  };
  mutable std::mutex mutex_;
  State state_;
  FakeHttpServer server_;
};

}  // namespace kivo::test
