#include "KitDownload/ResumeHandler.hpp"

#include <fstream>
#include <system_error>

#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_download {

namespace fs = std::filesystem;

void ResumeHandler::setResumeData(const std::string& url, std::string data) {
  std::lock_guard lock(mutex_);
  resumeDataStore_[url] = std::move(data);
}

std::optional<std::string> ResumeHandler::resumeData(const std::string& url) const {
  std::lock_guard lock(mutex_);
  const auto found = resumeDataStore_.find(url);
  if (found == resumeDataStore_.end()) return std::nullopt;
  return found->second;
}

void ResumeHandler::removeResumeData(const std::string& url) {
  std::lock_guard lock(mutex_);
  resumeDataStore_.erase(url);
}

std::int64_t ResumeHandler::partialFileSize(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

void ResumeHandler::append(std::string_view data, const fs::path& file) {
  std::lock_guard lock(mutex_);
  platform::paths::createDirectories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) throw fs::filesystem_error("cannot open", file, std::make_error_code(std::errc::io_error));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
}

void ResumeHandler::finalize(const fs::path& temporaryFile, const fs::path& destination) {
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(temporaryFile, error)))
    throw fs::filesystem_error("no file at", temporaryFile, std::make_error_code(std::errc::no_such_file_or_directory));
  fs::rename(temporaryFile, destination);
  resumeDataStore_.erase(destination.string());
}

}  // namespace kivo::kit_download
