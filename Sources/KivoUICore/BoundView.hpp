#pragma once

#include <memory>
#include <utility>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {

// A service's view as the service hands it out before the view library exists: a value bound to
// the service (which it keeps alive), to be drawn from the service's state. `Tag` tells apart two
// views of one service.
template <class Service, class Tag = void>
struct BoundView {
  std::shared_ptr<Service> provider;
};

template <class Tag = void, class Service>
AnyView makeBoundView(std::shared_ptr<Service> provider) {
  return std::make_shared<const BoundView<Service, Tag>>(BoundView<Service, Tag>{std::move(provider)});
}

}  // namespace kivo::ui_core
