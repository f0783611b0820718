#pragma once
#include <functional>
#include <memory>
namespace kivo::ui_core {
// A view as the services see it before the view library exists: an opaque value that only the
// contributor and the host that draws it understand. Empty means "no view".
using AnyView = std::shared_ptr<const void>;
// Builds a contribution's view when a host asks for it; called on the main actor.
using AnyViewFactory = std::function<AnyView()>;
}  // namespace kivo::ui_core
