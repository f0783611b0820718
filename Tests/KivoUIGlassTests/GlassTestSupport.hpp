#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui::test {

// A view laid out in a graph on the manual main actor and a manual animation clock, with the
// pointer and clicks fed in root coordinates.
struct Harness {
  platform::async::ScopedMainActor& main;
  ui_core::Size size;
  ui_core::ViewGraph graph;
  std::shared_ptr<ui_core::ManualAnimationClock> clock = std::make_shared<ui_core::ManualAnimationClock>();

  Harness(platform::async::ScopedMainActor& main, ui_core::AnyView root, ui_core::Size size = {600, 400},
          ui_core::EnvironmentValues environment = {})
      : main(main), size(size), graph(std::move(root), environment) {
    graph.setClock(clock);
    graph.layout(size);
  }
  // Runs what is queued, evaluates what changed, lays out and finishes running animations.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      main.runUntilIdle();
      graph.update();
      graph.layout(size);
    }
    clock->advance(5);
    graph.tick();
  }
  ui_core::Rect frame(const char* identifier) const { return graph.findByIdentifier(identifier)->frame(); }
  void hover(ui_core::Point at) {
    graph.pointerMoved(at);
    settle();
  }
  void click(ui_core::Point at) {
    graph.pointerPressed(at);
    graph.pointerReleased(at);
    settle();
  }
  void click(const char* identifier) {
    const ui_core::Rect r = frame(identifier);
    click({r.midX(), r.midY()});
  }
};

// The light test theme the glass and settings tests use.
inline UIThemePtr lightTheme() { return themeOf(ThemeAppearanceKind::light, "2266DD"); }

inline void collect(const ui_core::Node& node, const std::function<bool(const ui_core::Node&)>& match, std::vector<const ui_core::Node*>& out) {
  if (match(node)) out.push_back(&node);
  for (const auto& child : node.children) collect(*child, match, out);
}
// Every node under `node` (itself included) that matches, in tree order.
inline std::vector<const ui_core::Node*> findAll(const ui_core::Node& node, const std::function<bool(const ui_core::Node&)>& match) {
  std::vector<const ui_core::Node*> out;
  collect(node, match, out);
  return out;
}
inline std::vector<const ui_core::Node*> ofKind(const ui_core::Node& node, ui_core::NodeKind kind) {
  return findAll(node, [kind](const ui_core::Node& n) { return n.kind == kind; });
}
// The shapes filled with exactly `color`.
inline std::vector<const ui_core::Node*> filledWith(const ui_core::Node& node, const Color& color) {
  return findAll(node, [&](const ui_core::Node& n) {
    const auto* shape = n.payloadAs<ui_core::ShapeSpec>();
    return shape && shape->fill && std::holds_alternative<Color>(*shape->fill) && std::get<Color>(*shape->fill) == color;
  });
}
// The shapes stroked with exactly `color`.
inline std::vector<const ui_core::Node*> strokedWith(const ui_core::Node& node, const Color& color) {
  return findAll(node, [&](const ui_core::Node& n) {
    const auto* shape = n.payloadAs<ui_core::ShapeSpec>();
    return shape && shape->stroke && std::holds_alternative<Color>(shape->stroke->paint) && std::get<Color>(shape->stroke->paint) == color;
  });
}
inline std::vector<const ui_core::Node*> texts(const ui_core::Node& node, const std::string& text) {
  return findAll(node, [&](const ui_core::Node& n) {
    const auto* payload = n.payloadAs<ui_core::TextSpec>();
    return payload && payload->text == text;
  });
}
inline std::vector<const ui_core::Node*> symbols(const ui_core::Node& node, const std::string& name) {
  return findAll(node, [&](const ui_core::Node& n) {
    const auto* payload = n.payloadAs<ui_core::SymbolSpec>();
    return payload && payload->name == name;
  });
}
// The scale effect on `node`, 1 when it has none.
inline double scaleOf(const ui_core::Node& node) {
  for (const auto& effect : node.effects)
    if (effect.kind == ui_core::Effect::Kind::scale) return effect.x;
  return 1;
}

}  // namespace kivo::kivo_ui::test
