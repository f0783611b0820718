#pragma once

#include <stdexcept>
#include <string>

namespace kivo::kit_local_lm_tensors {

// The one error of the on-device runtime: a model file that cannot be read, a layout the runtime
// does not know, a size or offset out of bounds. Its message is the text shown to the user.
class RuntimeFailure : public std::runtime_error {
 public:
  explicit RuntimeFailure(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace kivo::kit_local_lm_tensors
