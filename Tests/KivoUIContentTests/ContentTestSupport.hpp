#pragma once

// What the content views' tests share: a view graph on a manual main actor with pointer helpers,
// and what a tree draws, gathered in tree order.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kivo_ui::content_test {

using namespace ui_core;

// What a view tree draws, gathered in tree order.
struct Drawn {
  std::vector<std::string> texts, symbols;
  std::vector<Paint> fills, strokes;
  int materials = 0;
  std::vector<Effect> effects;
  std::vector<double> spacings;
  bool hoverTracked = false;

  void collect(const Node& node) {
    if (const auto* text = std::get_if<TextSpec>(&node.payload)) texts.push_back(text->text);
    if (const auto* symbol = std::get_if<SymbolSpec>(&node.payload)) symbols.push_back(symbol->name);
    if (const auto* shape = std::get_if<ShapeSpec>(&node.payload)) {
      if (shape->fill) fills.push_back(*shape->fill);
      if (shape->stroke) strokes.push_back(shape->stroke->paint);
    }
    if (std::holds_alternative<MaterialSpec>(node.payload)) ++materials;
    if (const auto* stack = std::get_if<StackSpec>(&node.payload)) spacings.push_back(stack->spacing.value_or(-1));
    if (node.handlers && node.handlers->onHover) hoverTracked = true;
    for (const auto& effect : node.effects) effects.push_back(effect);
    for (const auto& child : node.children) collect(*child);
  }
  std::vector<Effect> of(Effect::Kind kind) const {
    std::vector<Effect> found;
    for (const auto& effect : effects)
      if (effect.kind == kind) found.push_back(effect);
    return found;
  }
};

struct Harness {
  explicit Harness(AnyView root, Size size = {320, 240}, EnvironmentValues environment = {})
      : graph(std::move(root), std::move(environment)), size(size) {
    main.runUntilIdle();
    graph.layout(size);
  }
  Drawn drawn() const {
    Drawn d;
    d.collect(graph.root());
    return d;
  }
  void hover(const std::string& identifier) {
    const Rect f = graph.findByIdentifier(identifier)->frame();
    graph.pointerMoved({f.midX(), f.midY()});
    refresh();
  }
  void click(const std::string& identifier) {
    const Rect f = graph.findByIdentifier(identifier)->frame();
    graph.pointerPressed({f.midX(), f.midY()});
    graph.pointerReleased({f.midX(), f.midY()});
    refresh();
  }
  void refresh() {
    main.runUntilIdle();
    graph.update();
    graph.layout(size);
  }
  platform::async::ScopedMainActor main;  // first: the graph's views post to it
  ViewGraph graph;
  Size size;
};

// Changes apply at once, so frames and hits need no animation clock.
inline EnvironmentValues reducedMotion() {
  EnvironmentValues environment;
  environment.motionPreference.reduceMotion = true;
  return environment;
}

inline const KivoUITheme& theme() { return *KivoUIThemeStore::shared()->theme(); }

// The first node with a payload of type T at or below `node`, depth first.
template <class T>
const T* firstPayload(const Node* node) {
  if (!node) return nullptr;
  if (const auto* found = std::get_if<T>(&node->payload)) return found;
  for (const auto& child : node->children)
    if (const T* found = firstPayload<T>(child.get())) return found;
  return nullptr;
}

// The first node at or below `node`, depth first, for which `matches` holds.
template <class Predicate>
const Node* findNode(const Node& node, const Predicate& matches) {
  if (matches(node)) return &node;
  for (const auto& child : node.children)
    if (const Node* found = findNode(*child, matches)) return found;
  return nullptr;
}

}  // namespace kivo::kivo_ui::content_test
