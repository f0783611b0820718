#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>

namespace kivo::kernel_core {

// The identity under which a service is registered: one per C++ type, normally an abstract protocol
// class. `name` is the type's qualified name ("kivo::kit_llm::LLMManaging"), used only in messages.
struct ServiceType {
  std::type_index identity;
  std::string name;

  template <class P>
  static ServiceType of() {
    return ServiceType{std::type_index(typeid(P)), qualifiedTypeName(typeid(P))};
  }

  static std::string qualifiedTypeName(const std::type_info& type);

  bool operator==(const ServiceType& other) const noexcept { return identity == other.identity; }
};

}  // namespace kivo::kernel_core
