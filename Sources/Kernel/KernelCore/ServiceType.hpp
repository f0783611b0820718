#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>

namespace kivo::kernel_core {

// A service type as a value: its identity (one per C++ type, normally an abstract protocol class)
// and its qualified name ("kivo::kit_llm::LLMManaging"), which messages name it by. The kernel's
// registry itself works with the type's std::type_info and builds the name only for a message.
struct ServiceType {
  std::type_index identity;
  std::string name;

  static ServiceType of(const std::type_info& type) {
    return ServiceType{std::type_index(type), qualifiedTypeName(type)};
  }
  template <class P>
  static ServiceType of() {
    return of(typeid(P));
  }

  static std::string qualifiedTypeName(const std::type_info& type);

  bool operator==(const ServiceType& other) const noexcept { return identity == other.identity; }
};

}  // namespace kivo::kernel_core
