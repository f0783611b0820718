#include "FakeHttpServer/FakeModelHub.hpp"

#include <nlohmann/json.hpp>

namespace kivo::test {

namespace {

constexpr std::string_view resolvePart = "/resolve/main/";

std::string withoutQuery(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

FakeModelHub::FakeModelHub() {
  server_.setHandler([this](const RecordedRequest& request) { return answer(request); });
}

void FakeModelHub::addModel(const std::string& modelID, std::vector<File> files) {
  std::lock_guard lock(mutex_);
  state_.models[modelID] = std::move(files);
}

void FakeModelHub::replaceFile(const std::string& modelID, File file) {
  std::lock_guard lock(mutex_);
  for (auto& existing : state_.models[modelID]) {
    if (existing.path == file.path) {
      existing = std::move(file);
      return;
    }
  }
  state_.models[modelID].push_back(std::move(file));
}

void FakeModelHub::queueFault(const std::string& modelID, const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  state_.faults[modelID + "/" + path].push_back(std::move(fault));
}

void FakeModelHub::setListingStatus(int status) {
  std::lock_guard lock(mutex_);
  state_.listingStatus = status;
}

void FakeModelHub::setListingBody(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  state_.listingBody = std::move(body);
}

std::vector<RecordedRequest> FakeModelHub::fileRequests(const std::string& modelID, const std::string& path) const {
  std::vector<RecordedRequest> found;
  const std::string prefix = "/" + modelID + std::string(resolvePart) + path;
  for (const auto& request : server_.requests()) {
    if (withoutQuery(request.target) == prefix) found.push_back(request);
  }
  return found;
}

std::size_t FakeModelHub::listingRequests() const {
  std::size_t count = 0;
  for (const auto& request : server_.requests()) count += request.target.starts_with("/api/models/") ? 1 : 0;
  return count;
}

Reply FakeModelHub::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string target = withoutQuery(request.target);
  if (target.starts_with("/api/models/") && target.ends_with("/tree/main")) {
    if (state_.listingStatus != 0) return Reply::status(state_.listingStatus);
    if (state_.listingBody) return Reply::status(200).header("Content-Type", "application/json").body(*state_.listingBody);
    const std::string modelID = target.substr(12, target.size() - 12 - 10);
    const auto model = state_.models.find(modelID);
    if (model == state_.models.end()) return Reply::status(404);
    auto listing = nlohmann::json::array();
    listing.push_back({{"type", "directory"}, {"path", "sub"}});
    for (const auto& file : model->second) {
      nlohmann::json entry{{"type", "file"}, {"path", file.path}, {"oid", "x"}};
      if (file.listsSize) entry["size"] = file.bytes.size();
      listing.push_back(std::move(entry));
    }
    return Reply::status(200).header("Content-Type", "application/json").body(listing.dump());
  }
  const auto at = target.find(resolvePart);
  if (at == std::string::npos) return Reply::status(404);
  const std::string modelID = target.substr(1, at - 1);
  const std::string path = target.substr(at + resolvePart.size());
  const auto model = state_.models.find(modelID);
  if (model == state_.models.end()) return Reply::status(404);
  const File* file = nullptr;
  for (const auto& candidate : model->second) {
    if (candidate.path == path) file = &candidate;
  }
  if (!file) return Reply::status(404);

  Fault fault;
  if (auto& queued = state_.faults[modelID + "/" + path]; !queued.empty()) {
    fault = queued.front();
    queued.erase(queued.begin());
  }
  if (fault.status) return Reply::status(*fault.status);

  const std::size_t length = file->bytes.size();
  std::size_t start = 0;
  bool partial = false;
  const auto range = request.header("Range");
  const auto ifRange = request.header("If-Range");
  const bool validatorMatches =
      fault.ignoreIfRange || !ifRange || *ifRange == file->etag || (file->lastModified && *ifRange == *file->lastModified);
  if (range && range->starts_with("bytes=") && validatorMatches && !fault.ignoreRange) {
    start = std::stoull(range->substr(6));
    if (start >= length) {
      return Reply::status(416).header("Content-Range", "bytes */" + std::to_string(length));
    }
    partial = true;
  }
  Reply reply = Reply::status(partial || fault.partialWithoutRange ? 206 : 200);
  reply.header("ETag", file->etag);
  if (file->lastModified) reply.header("Last-Modified", *file->lastModified);
  if (partial || fault.partialWithoutRange) {
    reply.header("Content-Range",
                 "bytes " + std::to_string(start) + "-" + std::to_string(length - 1) + "/" + std::to_string(length));
  }
  const std::string body = file->bytes.substr(start);
  if (fault.holdAfter && *fault.holdAfter < body.size()) {
    reply.body(body.substr(0, *fault.holdAfter)).waitFor(fault.gate).body(body.substr(*fault.holdAfter));
  } else {
    reply.body(body);
  }
  if (fault.dropAfter) reply.dropAfter(*fault.dropAfter);
  return reply;
}

}  // namespace kivo::test
