#pragma once

#include "KivoUICore/Node.hpp"

namespace kivo::kivo_ui::test {

// The nearest node of `kind` from `node` up to the root, `node` included.
inline const ui_core::Node* ancestor(const ui_core::Node* node, ui_core::NodeKind kind) {
  for (; node; node = node->parent)
    if (node->kind == kind) return node;
  return nullptr;
}

}  // namespace kivo::kivo_ui::test
