#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/BoundView.hpp"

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
};

}  // namespace kivo::provider_content_view
