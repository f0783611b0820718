/*
 * Drives a graph of one view with pointer events aimed at the centres of identified elements. The
 * harness owns its main actor and shares its animation clock with the graph. A click does not
 * refresh, so the test calls refresh before it looks at the result.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KivoUICore/GraphInternal.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::ui_core::testing {

// A graph of one root view on a manual main actor and a manual animation clock.
struct GraphHarness {
  explicit GraphHarness(AnyView root, Size size = {200, 100}, EnvironmentValues environment = {})
      : clock(std::make_shared<ManualAnimationClock>()), graph(std::move(root), std::move(environment)), size(size) {
    graph.setClock(clock);
    graph.layout(size);
  }
  // Evaluates what changed and lays out again.
  void refresh() {
    main.runUntilIdle();
    graph.update();
    graph.layout(size);
  }
  Node& find(const std::string& identifier) {
    Node* node = graph.findByIdentifier(identifier);
    // Throwing lets frame, center and click use the result unchecked, and gtest reports the
    // exception as a failure of the test.
    if (!node) throw std::runtime_error("no node " + identifier);
    return *node;
  }
  Rect frame(const std::string& identifier) { return find(identifier).frame(); }
  Point center(const std::string& identifier) {
    const Rect f = frame(identifier);
    return {f.midX(), f.midY()};
  }
  void click(const std::string& identifier) {
    graph.pointerPressed(center(identifier));
    graph.pointerReleased(center(identifier));
  }

  // Members are built in this order and destroyed in reverse, so the main actor exists before the
  // graph and outlives it.
  platform::async::ScopedMainActor main;
  std::shared_ptr<ManualAnimationClock> clock;
  ViewGraph graph;
  Size size;
};

}  // namespace kivo::ui_core::testing
