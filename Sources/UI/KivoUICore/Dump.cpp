/*
 * Turns the node tree of a graph into indented text, one line per node. The graph's dump method
 * opens a string stream and hands it to a recursive walk from the root, which appends a node's
 * line before those of its children, so the text reads parent first. Two helpers supply the kind's
 * name and rounded figures. Nothing in the graph is changed.
 */
#include <cmath>
#include <sstream>

#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

const char* toString(NodeKind kind) {
  switch (kind) {
    case NodeKind::view: return "view";
    case NodeKind::group: return "group";
    case NodeKind::empty: return "empty";
    case NodeKind::text: return "text";
    case NodeKind::symbol: return "symbol";
    case NodeKind::image: return "image";
    case NodeKind::shape: return "shape";
    case NodeKind::color: return "color";
    case NodeKind::material: return "material";
    case NodeKind::spacer: return "spacer";
    case NodeKind::textField: return "textField";
    case NodeKind::hosted: return "hosted";
    case NodeKind::button: return "button";
    case NodeKind::hstack: return "hstack";
    case NodeKind::vstack: return "vstack";
    case NodeKind::zstack: return "zstack";
    case NodeKind::lazyVStack: return "lazyVStack";
    case NodeKind::lazyHStack: return "lazyHStack";
    case NodeKind::lazyVGrid: return "lazyVGrid";
    case NodeKind::scroll: return "scroll";
    case NodeKind::geometryReader: return "geometryReader";
    case NodeKind::padding: return "padding";
    case NodeKind::frame: return "frame";
    case NodeKind::flexFrame: return "flexFrame";
    case NodeKind::fixedSize: return "fixedSize";
    case NodeKind::overlay: return "overlay";
    case NodeKind::background: return "background";
    case NodeKind::mask: return "mask";
  }
  // Reached by a value outside the cases above; with no default in the switch, a compiler can warn
  // when a new kind lacks its name here.
  return "?";
}

namespace {

// Rounds to two decimals, so layout noise does not show in the text: 12.3456 becomes 1234.56,
// rounds to 1235 and prints as 12.35, while 10 prints as plain 10.
std::string number(double value) {
  std::ostringstream out;
  if (std::isinf(value)) out << "inf";
  else out << std::round(value * 100) / 100;
  return out.str();
}

// Indents by two spaces per level, so a node at depth 2 starts after four.
void dumpNode(const Node& node, int depth, std::ostringstream& out) {
  out << std::string(std::size_t(depth) * 2, ' ') << toString(node.kind);
  if (node.explicitID) out << " #" << node.explicitID->description();
  const Rect f = node.frame();
  out << " (" << number(f.x) << ", " << number(f.y) << ", " << number(f.width) << ", " << number(f.height) << ")";
  if (const auto* text = node.payloadAs<TextSpec>()) out << " \"" << text->text << '"';
  if (const auto* symbol = node.payloadAs<SymbolSpec>()) out << " " << symbol->name;
  if (const auto* field = node.payloadAs<TextFieldSpec>()) {
    out << " prompt=\"" << field->prompt << '"';
    // A secure field's text never leaves its binding.
    if (field->secure) out << " text=" << secureTextMask;
    else if (node.handlers && node.handlers->text) out << " text=\"" << node.handlers->text.get() << '"';
  }
  for (const Effect& e : node.effects) {
    switch (e.kind) {
      case Effect::Kind::offset: out << " offset(" << number(e.x) << ", " << number(e.y) << ")"; break;
      case Effect::Kind::opacity: out << " opacity(" << number(e.x) << ")"; break;
      case Effect::Kind::scale: out << " scale(" << number(e.x) << ", " << number(e.y) << ")"; break;
      case Effect::Kind::brightness: out << " brightness(" << number(e.x) << ")"; break;
      case Effect::Kind::clip: out << " clip"; break;
      case Effect::Kind::shadow: out << " shadow(" << number(e.shadow.radius) << ")"; break;
      case Effect::Kind::blend: out << " blend"; break;
      case Effect::Kind::compositingGroup: out << " compositingGroup"; break;
      // A blur carries its radius in x and uses y as a flag: any value but zero marks it opaque.
      case Effect::Kind::blur: out << " blur(" << number(e.x) << (e.y != 0 ? ", opaque" : "") << ")"; break;
    }
  }
  if (node.accessibility.identifier) out << " id=" << *node.accessibility.identifier;
  // A node on its way out is still among its parent's children, so it is listed and marked.
  if (node.removing) out << " removing";
  out << '\n';
  for (const auto& child : node.children) dumpNode(*child, depth + 1, out);
}

}  // namespace

// A graph without a root gives an empty string.
std::string ViewGraph::dump() const {
  std::ostringstream out;
  if (root_) dumpNode(*root_, 0, out);
  return out.str();
}

}  // namespace kivo::ui_core
