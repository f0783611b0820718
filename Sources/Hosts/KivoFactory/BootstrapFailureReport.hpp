#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kivo::kivo_factory {

// What kind of failure stopped the host from starting.
class BootstrapFailureKind {
 public:
  enum class Kind {
    insufficientDiskSpace,  // the disk-space gate refused the boot
    pluginBootFailed,       // a plugin's boot or ready callback failed
    unknown,                // anything else
  };

  static BootstrapFailureKind insufficientDiskSpace(std::int64_t availableBytes, std::int64_t requiredBytes) {
    return BootstrapFailureKind(Kind::insufficientDiskSpace, availableBytes, requiredBytes);
  }
  static BootstrapFailureKind pluginBootFailed() { return BootstrapFailureKind(Kind::pluginBootFailed, 0, 0); }
  static BootstrapFailureKind unknown() { return BootstrapFailureKind(Kind::unknown, 0, 0); }

  Kind kind() const noexcept { return kind_; }
  // The byte counts of insufficientDiskSpace; 0 for the other cases.
  std::int64_t availableBytes() const noexcept { return availableBytes_; }
  std::int64_t requiredBytes() const noexcept { return requiredBytes_; }

  friend bool operator==(const BootstrapFailureKind&, const BootstrapFailureKind&) = default;

 private:
  BootstrapFailureKind(Kind kind, std::int64_t availableBytes, std::int64_t requiredBytes)
      : kind_(kind), availableBytes_(availableBytes), requiredBytes_(requiredBytes) {}

  Kind kind_;
  std::int64_t availableBytes_;
  std::int64_t requiredBytes_;
};

// What an error says about a failed boot: the plugin and lifecycle phase ("boot" or "ready") of a
// failed plugin callback when known, and the error's text.
class BootstrapFailureContext {
 public:
  BootstrapFailureContext(std::optional<std::string> pluginID, std::optional<std::string> phase,
                          std::string technicalDetail)
      : pluginID_(std::move(pluginID)), phase_(std::move(phase)), technicalDetail_(std::move(technicalDetail)) {}

  const std::optional<std::string>& pluginID() const noexcept { return pluginID_; }
  const std::optional<std::string>& phase() const noexcept { return phase_; }
  const std::string& technicalDetail() const noexcept { return technicalDetail_; }

  friend bool operator==(const BootstrapFailureContext&, const BootstrapFailureContext&) = default;

 private:
  std::optional<std::string> pluginID_;
  std::optional<std::string> phase_;
  std::string technicalDetail_;
};

// Why the host could not start, as plain data for whoever shows it; the technical detail is a
// text a person can copy.
class BootstrapFailureReport {
 public:
  BootstrapFailureReport(BootstrapFailureKind kind, std::optional<std::string> pluginID,
                         std::optional<std::string> phase, std::string technicalDetail)
      : kind_(kind),
        pluginID_(std::move(pluginID)),
        phase_(std::move(phase)),
        technicalDetail_(std::move(technicalDetail)) {}

  const BootstrapFailureKind& kind() const noexcept { return kind_; }
  const std::optional<std::string>& pluginID() const noexcept { return pluginID_; }
  const std::optional<std::string>& phase() const noexcept { return phase_; }
  const std::string& technicalDetail() const noexcept { return technicalDetail_; }

  friend bool operator==(const BootstrapFailureReport&, const BootstrapFailureReport&) = default;

 private:
  BootstrapFailureKind kind_;
  std::optional<std::string> pluginID_;
  std::optional<std::string> phase_;
  std::string technicalDetail_;
};

}  // namespace kivo::kivo_factory
