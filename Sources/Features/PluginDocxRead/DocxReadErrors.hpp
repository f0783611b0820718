#pragma once
// The read_docx tool's own failures. `DocxReadError` names an error domain and a code, as the
// platform's errors do; its description is exactly the message the model reads.
#include <exception>
#include <string>

#include "KitAgentTool/ToolDomainError.hpp"

namespace kivo::plugin_docx_read {

class DocxReadError : public kit_agent_tool::ToolDomainError {
 public:
  static constexpr const char* toolDomain = "DocxReadTool";
  static constexpr const char* converterDomain = "com.vorlane.kivo.plugin.docx-read.textutil";

  using ToolDomainError::ToolDomainError;

  // The converter's failure: "textutil conversion failed: " and what it reported.
  static DocxReadError conversionFailed(int status, const std::string& report) {
    return DocxReadError(converterDomain, status, "textutil conversion failed: " + report);
  }
};

// The file is not a word-processing document: not a ZIP archive, or one without its two parts.
class DocxReadToolError : public std::exception {
 public:
  explicit DocxReadToolError(std::string path)
      : path_(std::move(path)), message_("File is not a valid DOCX document: " + path_) {}
  const std::string& path() const noexcept { return path_; }
  const char* what() const noexcept override { return message_.c_str(); }
  bool operator==(const DocxReadToolError& other) const { return path_ == other.path_; }

 private:
  std::string path_;
  std::string message_;
};

}  // namespace kivo::plugin_docx_read
