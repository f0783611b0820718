#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "KivoUICore/Node.hpp"

namespace kivo::ui_core::testing {

// Visits `node` and everything below it, depth first, in order.
inline void collectNodes(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.children) collectNodes(*child, visit);
}

// The texts below `root`, in order.
inline std::vector<std::string> textsBelow(const Node& root) {
  std::vector<std::string> out;
  collectNodes(root, [&](const Node& node) {
    if (const auto* text = node.payloadAs<TextSpec>()) out.push_back(text->text);
  });
  return out;
}

inline bool showsText(const Node& root, const std::string& text) {
  const auto all = textsBelow(root);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// How many symbols named `name` are drawn below `root`.
inline int countSymbolsNamed(const Node& root, const std::string& name) {
  int count = 0;
  collectNodes(root, [&](const Node& node) {
    if (const auto* symbol = node.payloadAs<SymbolSpec>()) count += symbol->name == name;
  });
  return count;
}

// How many nodes below `root` evaluate a view of `type`.
inline int countViewsOf(const Node& root, const std::type_info& type) {
  int count = 0;
  collectNodes(root, [&](const Node& node) { count += node.viewType && *node.viewType == type; });
  return count;
}

}  // namespace kivo::ui_core::testing
