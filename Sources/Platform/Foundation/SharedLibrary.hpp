#pragma once

#include <stdexcept>
#include <string>

namespace kivo::platform::foundation {

// A shared library loaded at run time by its versioned file name (for example "libcurl.so.4"), for
// facilities that only some runs use: a run pays for loading the library and everything it brings
// along when it first needs it, not at start. The library stays loaded for the life of the process.
class SharedLibrary {
 public:
  // Throws SharedLibraryError: "<name> could not be loaded: <the loader's reason>".
  explicit SharedLibrary(std::string name);

  const std::string& name() const noexcept { return name_; }

  // Points `function` at the library's function `symbol`, typed as the library's header declares
  // it. Throws SharedLibraryError: "<name> has no function <symbol>".
  template <class Function>
  void bind(Function& function, const char* symbol) const {
    function = reinterpret_cast<Function>(address(symbol));
  }

 private:
  void* address(const char* symbol) const;

  std::string name_;
  void* handle_ = nullptr;
};

class SharedLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kivo::platform::foundation
