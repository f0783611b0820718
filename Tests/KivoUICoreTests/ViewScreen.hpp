/*
 * Wraps one view in a ViewGraph so that a test can look up nodes by identifier, prompt or title
 * and activate or edit them directly, without pointer coordinates. Construction sets a manual
 * clock and lays out once, so lookups work at once. Pressing and typing act on the graph and
 * return without refreshing; call refresh afterwards to bring queued work and changed state into
 * the tree. Lookups return raw pointers into that tree, so fetch a node again after a refresh.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KivoUICore/GraphInternal.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::ui_core::testing {

// A graph of one view on a test's main actor, with the ways a test finds, presses and types into
// its parts.
struct Screen {
  Screen(AnyView view, Size size) : graph(std::move(view)), size(size) {
    graph.setClock(std::make_shared<ManualAnimationClock>());
    graph.layout(size);
  }
  void refresh(kivo::platform::async::ScopedMainActor& main) {
    // Work run here can change state, and the update and layout that follow can queue more work,
    // so one pass may not be enough. The count is fixed at four: a longer chain needs another
    // call.
    for (int round = 0; round < 4; ++round) {
      main.runUntilIdle();
      graph.update();
      graph.layout(size);
    }
  }
  Node* find(const std::string& identifier) { return graph.findByIdentifier(identifier); }
  bool press(const std::string& identifier) {
    Node* node = find(identifier);
    return node && activateBelow(*node);
  }
  // The first text field at or below the identified node.
  Node* field(const std::string& identifier) {
    Node* node = find(identifier);
    return node ? fieldBelow(*node) : nullptr;
  }
  void type(const std::string& identifier, std::string text) {
    Node* node = field(identifier);
    // A failed ASSERT_TRUE returns from this method only, so the calling test carries on after the
    // failure is recorded.
    ASSERT_TRUE(node) << identifier;
    graph.setText(node->id, std::move(text));
  }
  // The first text field anywhere with this prompt.
  Node* fieldWithPrompt(const std::string& prompt) {
    Node* found = nullptr;
    collectNodes(graph.root(), [&](const Node& node) {
      const auto* spec = std::get_if<TextFieldSpec>(&node.payload);
      // The walk cannot be stopped early, so the check on found is what keeps the first match.
      if (!found && spec && spec->prompt == prompt) found = const_cast<Node*>(&node);
    });
    return found;
  }
  std::optional<PresentedSurface> sheet() const {
    for (const auto& surface : graph.presentedSurfaces())
      if (surface.kind == PresentedSurface::Kind::sheet) return surface;
    return std::nullopt;
  }

  ViewGraph graph;
  Size size;

 private:
  bool activateBelow(Node& node) {
    // Tries the node before its children, depth first, and stops at the first one that activates.
    // An identifier on a wrapper therefore reaches the button inside it.
    if (graph.activate(node.id)) return true;
    for (const auto& child : node.children)
      if (activateBelow(*child)) return true;
    return false;
  }
  static Node* fieldBelow(Node& node) {
    if (std::holds_alternative<TextFieldSpec>(node.payload)) return &node;
    for (const auto& child : node.children)
      if (Node* found = fieldBelow(*child)) return found;
    return nullptr;
  }
};

// A button found by its shown title.
inline Node* titled(const Node& root, const std::string& title) {
  const Node* found = nullptr;
  collectNodes(root, [&](const Node& node) {
    if (found || !std::holds_alternative<ButtonSpec>(node.payload)) return;
    if (showsText(node, title)) found = &node;
  });
  return const_cast<Node*>(found);
}

}  // namespace kivo::ui_core::testing
