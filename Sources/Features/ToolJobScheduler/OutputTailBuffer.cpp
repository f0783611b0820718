/*
 * Keeps the newest bytes of an output stream, dropping the oldest as more arrive.
 */
#include "ToolJobScheduler/OutputTailBuffer.hpp"

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::tool_job_scheduler {

void OutputTailBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > maxBytes_) {
    data_.assign(bytes.substr(bytes.size() - maxBytes_));
    return;
  }
  // With a limit of 10, 8 bytes held and 5 arriving, the first 3 go.
  if (data_.size() + bytes.size() > maxBytes_) data_.erase(0, data_.size() + bytes.size() - maxBytes_);
  data_.append(bytes);
}

std::string OutputTailBuffer::text() const { return platform::unicode::repairUTF8(data_); }

}  // namespace kivo::tool_job_scheduler
