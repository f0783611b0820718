/*
 * Converts job statuses and output streams to their raw texts and back; both directions of a
 * status read the same table, so a text written here reads back as the same status.
 */
#include "ProviderToolManager/ToolJob.hpp"

#include <array>

namespace kivo::provider_tool_manager {

namespace {

constexpr std::array<std::pair<ToolJobStatus, std::string_view>, 8> statusTexts{{
    {ToolJobStatus::queued, "queued"},
    {ToolJobStatus::running, "running"},
    {ToolJobStatus::waitingForUser, "waitingForUser"},
    {ToolJobStatus::cancelling, "cancelling"},
    {ToolJobStatus::completed, "completed"},
    {ToolJobStatus::failed, "failed"},
    {ToolJobStatus::cancelled, "cancelled"},
    {ToolJobStatus::timedOut, "timedOut"},
}};

}  // namespace

std::string_view toString(ToolJobStatus status) noexcept {
  for (const auto& [candidate, text] : statusTexts) {
    if (candidate == status) return text;
  }
  // Reached only by a value that has no entry in the table. An enumerator added without an entry
  // would also come out as "queued" and then be read back as a queued job.
  return "queued";
}

std::optional<ToolJobStatus> toolJobStatusFromString(std::string_view text) noexcept {
  for (const auto& [status, candidate] : statusTexts) {
    if (candidate == text) return status;
  }
  // The comparison is exact, so "Completed" or an empty text gives no status.
  return std::nullopt;
}

std::string_view toString(ToolOutputStream stream) noexcept {
  return stream == ToolOutputStream::stdout_ ? "stdout" : "stderr";
}

std::optional<ToolOutputStream> toolOutputStreamFromString(std::string_view text) noexcept {
  if (text == "stdout") return ToolOutputStream::stdout_;
  if (text == "stderr") return ToolOutputStream::stderr_;
  return std::nullopt;
}

}  // namespace kivo::provider_tool_manager
