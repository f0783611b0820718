/*
 * Demangles a C++ type's name, falling back to the raw name on failure.
 */
#include "KernelCore/ServiceType.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kivo::kernel_core {

std::string ServiceType::qualifiedTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates with malloc, hence std::free as deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  if (status == 0 && demangled) return demangled.get();
  return type.name();
}

}  // namespace kivo::kernel_core
