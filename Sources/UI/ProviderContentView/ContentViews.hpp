#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_content_view {

class DefaultContentViewProviding;

// The content area's host view as makeContentView() hands it out: the service's resolved content
// or, without any, the placeholder, filling the area. It follows the service while on screen; every
// event builds the hosted content afresh (its own state starts over).
struct ContentHostView {
  std::shared_ptr<DefaultContentViewProviding> provider;
  bool operator==(const ContentHostView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// What the area shows while nothing is registered: a window symbol over two lines of explanation.
struct ContentPlaceholderView {
  bool operator==(const ContentPlaceholderView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A small indicator content can show while it loads: the activity spinner at the given control
// size over the message, shown as given (no table lookup), read as one accessibility element.
struct ContentLoadingIndicator {
  enum class ControlSize { mini, small, regular, large };
  // The spinner's share of its natural size at each control size.
  static double spinnerScale(ControlSize size);

  std::string message;
  ControlSize controlSize;
  bool operator==(const ContentLoadingIndicator&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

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
