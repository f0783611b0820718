/*
 * Describes a failed start as an exception built through two factory functions, which keep its
 * kind, its optional report and its text in step.
 */
#pragma once

#include <exception>
#include <string>

#include "KivoFactory/BootstrapFailureReport.hpp"

namespace kivo::factory_kivo_acp {

// Why the agent server could not start serving.
class ACPBootstrapError : public std::exception {
 public:
  enum class Kind { kernelBootFailed, pluginNotFound };

  static ACPBootstrapError kernelBootFailed(kivo_factory::BootstrapFailureReport report);
  static ACPBootstrapError pluginNotFound();

  Kind kind() const noexcept { return kind_; }
  // The report of kernelBootFailed.
  const std::optional<kivo_factory::BootstrapFailureReport>& report() const noexcept { return report_; }
  // "kernel boot failed: <technical detail>" or "plugin 'acp' not found".
  const char* what() const noexcept override { return description_.c_str(); }
  const std::string& description() const noexcept { return description_; }

  // The text is left out because it follows from the kind and the report.
  friend bool operator==(const ACPBootstrapError& a, const ACPBootstrapError& b) {
    return a.kind_ == b.kind_ && a.report_ == b.report_;
  }

 private:
  ACPBootstrapError(Kind kind, std::optional<kivo_factory::BootstrapFailureReport> report, std::string description)
      : kind_(kind), report_(std::move(report)), description_(std::move(description)) {}

  Kind kind_;
  // Empty for pluginNotFound, so check it or the kind before reading it.
  std::optional<kivo_factory::BootstrapFailureReport> report_;
  // Held as a member because what() returns a pointer into it, valid while the error lives.
  std::string description_;
};

}  // namespace kivo::factory_kivo_acp
