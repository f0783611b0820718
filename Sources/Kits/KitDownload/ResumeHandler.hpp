#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kivo::kit_download {

// Resume data kept in memory per URL, and the file operations of a partial download. Every
// operation runs alone (one lock). The download manager keeps one; its own transfers do not go
// through it.
class ResumeHandler {
 public:
  void setResumeData(const std::string& url, std::string data);
  std::optional<std::string> resumeData(const std::string& url) const;
  void removeResumeData(const std::string& url);

  // The file's size; 0 when it is missing or its size cannot be read.
  std::int64_t partialFileSize(const std::filesystem::path& file) const;
  // Appends to the file (creating it and its directory when missing); throws the file system's error.
  void append(std::string_view data, const std::filesystem::path& file);
  // Moves the temporary file over the destination and forgets the destination's resume data; a
  // missing temporary file throws no_such_file_or_directory naming it and changes nothing.
  void finalize(const std::filesystem::path& temporaryFile, const std::filesystem::path& destination);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> resumeDataStore_;
};

}  // namespace kivo::kit_download
