#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/BoundView.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::provider_content_view {

class DefaultContentViewProviding;

// The content area's host view as makeContentView() hands it out; it shows the service's resolved
// content or, without any, the placeholder.
using ContentHostView = ui_core::BoundView<DefaultContentViewProviding>;

// Several registered entries, all shown at once: a vertical stack in entry order, centred
// horizontally, spacing 0, each child identified by its entry id.
struct ContentEntryStack {
  struct Child {
    std::string id;
    ui_core::AnyView view;
  };
  std::vector<Child> children;
  ui_core::AnyView body() const {
    std::vector<ui_core::AnyView> views;
    views.reserve(children.size());
    for (const auto& child : children) views.push_back(child.view.id(child.id));
    return ui_core::VStack(std::move(views), {.spacing = 0});
  }
};

}  // namespace kivo::provider_content_view
