#include "Platform/Foundation/SharedLibrary.hpp"

#include <dlfcn.h>

#include <utility>

namespace kivo::platform::foundation {

namespace {

std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string name) : name_(std::move(name)) {
  // Never closed: function pointers into it are kept for the life of the process.
  handle_ = ::dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw SharedLibraryError(name_ + " could not be loaded: " + loaderReason());
}

void* SharedLibrary::address(const char* symbol) const {
  ::dlerror();
  void* found = ::dlsym(handle_, symbol);
  if (found == nullptr) throw SharedLibraryError(name_ + " has no function " + symbol);
  return found;
}

}  // namespace kivo::platform::foundation
