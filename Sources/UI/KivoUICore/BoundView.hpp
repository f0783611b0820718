#pragma once

#include <memory>
#include <utility>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {

// A service's view as the service hands it out: a value bound to the service (which it keeps
// alive), drawn from the service's state. `Tag` tells apart two views of one service. Its body is
// empty until the service's host view is built; the value is what hosts and tests look at.
template <class Service, class Tag = void>
struct BoundView {
  std::shared_ptr<Service> provider;
  bool operator==(const BoundView&) const = default;
  AnyView body() const { return EmptyView(); }
};

template <class Tag = void, class Service>
AnyView makeBoundView(std::shared_ptr<Service> provider) {
  return AnyView(BoundView<Service, Tag>{std::move(provider)});
}

}  // namespace kivo::ui_core
