#pragma once

#include <stdexcept>
#include <string>

namespace kivo::kit_local_lm_template {

// Every failure of the template engine: a template that does not parse, an operation on values of
// the wrong kind, a sandbox limit that was hit, or a template that called `raise_exception(msg)`
// (then `what()` is exactly `msg`). `line` is the template line the failure was found on, 0 when
// it has none (raise_exception, limits of the whole render).
class TemplateError : public std::runtime_error {
 public:
  explicit TemplateError(const std::string& message, int line = 0) : std::runtime_error(message), line_(line) {}
  int line() const noexcept { return line_; }

 private:
  int line_ = 0;
};

}  // namespace kivo::kit_local_lm_template
