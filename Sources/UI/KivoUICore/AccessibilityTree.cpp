// The accessibility tree: what a screen reader sees of the laid-out views.

#include <functional>
#include <sstream>

#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

const char* toString(AccessibilityRole role) {
  switch (role) {
    case AccessibilityRole::none: return "none";
    case AccessibilityRole::group: return "group";
    case AccessibilityRole::staticText: return "staticText";
    case AccessibilityRole::image: return "image";
    case AccessibilityRole::button: return "button";
    case AccessibilityRole::link: return "link";
    case AccessibilityRole::textField: return "textField";
    case AccessibilityRole::secureTextField: return "secureTextField";
    case AccessibilityRole::toggle: return "toggle";
    case AccessibilityRole::slider: return "slider";
    case AccessibilityRole::tabList: return "tabList";
    case AccessibilityRole::tab: return "tab";
    case AccessibilityRole::list: return "list";
    case AccessibilityRole::scrollArea: return "scrollArea";
    case AccessibilityRole::menu: return "menu";
    case AccessibilityRole::menuItem: return "menuItem";
    case AccessibilityRole::popover: return "popover";
    case AccessibilityRole::dialog: return "dialog";
    case AccessibilityRole::header: return "header";
    case AccessibilityRole::progressIndicator: return "progressIndicator";
  }
  return "none";
}

std::string AccessibilityElement::dump(int depth) const {
  std::ostringstream out;
  out << std::string(std::size_t(depth) * 2, ' ') << toString(role);
  if (!label.empty()) out << " \"" << label << '"';
  if (!value.empty()) out << " value=\"" << value << '"';
  if (!identifier.empty()) out << " id=" << identifier;
  if (!isEnabled) out << " disabled";
  if (isFocused) out << " focused";
  if (isSelected) out << " selected";
  out << '\n';
  for (const auto& child : children) out << child.dump(depth + 1);
  return out.str();
}

namespace {

struct TreeBuilder {
  const ViewGraph& graph;
  const Animator& animator;
  double now;
  NodeID focused;

  // The labels a combining element speaks: its descendants' texts and labels, in order.
  void labels(const Node& node, std::vector<std::string>& out) const {
    if (node.removing || node.accessibility.hidden) return;
    if (node.accessibility.label) {
      out.push_back(*node.accessibility.label);
      return;
    }
    if (const auto* text = node.payloadAs<TextSpec>()) {
      if (!text->text.empty()) out.push_back(text->text);
      return;
    }
    if (const auto* field = node.payloadAs<TextFieldSpec>()) {
      if (!field->prompt.empty()) out.push_back(field->prompt);
      return;
    }
    for (const auto& child : node.children) labels(*child, out);
  }

  std::string combined(const Node& node) const {
    std::vector<std::string> parts;
    for (const auto& child : node.children) labels(*child, parts);
    std::string label;
    for (const auto& part : parts) label += (label.empty() ? "" : ", ") + part;
    return label;
  }

  // `shown` is where the node is drawn (and hit): its presented frame through its own and its
  // ancestors' offsets, scales and transitions.
  AccessibilityElement element(const Node& node, AccessibilityRole role, const Rect& shown) const {
    AccessibilityElement e;
    e.node = node.id;
    e.role = role;
    e.label = node.accessibility.label.value_or("");
    e.value = node.accessibility.value.value_or("");
    e.identifier = node.accessibility.identifier.value_or("");
    e.hint = node.accessibility.hint.value_or("");
    e.frame = shown;
    e.isEnabled = node.env().isEnabled;
    e.isFocused = focused == node.id;
    e.isSelected = node.accessibility.isSelected;
    e.canPress = node.handlers && (node.handlers->action || node.handlers->onTap);
    return e;
  }

  void collect(const Node& node, std::vector<AccessibilityElement>& out, const Transform& outer = {},
               const WayDown* up = nullptr) const {
    if (node.removing || node.accessibility.hidden) return;
    // The same transform as hit testing applies to the node, so a frame is where a click lands.
    const WayDown here = WayDown::to(node, up);
    const Presentation p = present(node, here.frame(), animator, now);
    const Transform transform = outer.concatenating(p.transition).concatenating(effectsTransform(node, p.frame, animator, now));
    const Rect shown = transform.apply(p.frame);
    const auto& a = node.accessibility;
    const auto behaviour = a.children;
    if (behaviour == AccessibilityChildBehavior::combine || behaviour == AccessibilityChildBehavior::ignore) {
      AccessibilityElement e = element(node, a.role.value_or(defaultRole(node).value_or(AccessibilityRole::group)), shown);
      if (e.label.empty() && behaviour == AccessibilityChildBehavior::combine) e.label = combined(node);
      if (e.label.empty() && behaviour == AccessibilityChildBehavior::ignore) e.label = ownLabel(node);
      out.push_back(std::move(e));
      return;
    }
    switch (node.kind) {
      case NodeKind::text: {
        AccessibilityElement e = element(node, a.role.value_or(AccessibilityRole::staticText), shown);
        if (e.label.empty()) e.label = node.payloadAs<TextSpec>()->text;
        out.push_back(std::move(e));
        return;
      }
      case NodeKind::symbol:
      case NodeKind::image:
        // Decorative unless labelled.
        if (a.label || a.role || a.identifier) out.push_back(element(node, a.role.value_or(AccessibilityRole::image), shown));
        return;
      case NodeKind::button: {
        AccessibilityElement e = element(node, a.role.value_or(AccessibilityRole::button), shown);
        if (e.label.empty()) e.label = combined(node);
        // A button of symbols alone is announced by its tooltip, which says what it does; without
        // one, by the symbols' names.
        if (e.label.empty()) e.label = tooltipOf(node);
        if (e.label.empty()) e.label = symbolNames(node);
        e.canPress = true;
        out.push_back(std::move(e));
        return;
      }
      case NodeKind::textField: {
        const auto& field = *node.payloadAs<TextFieldSpec>();
        AccessibilityElement e =
            element(node, a.role.value_or(field.secure ? AccessibilityRole::secureTextField : AccessibilityRole::textField), shown);
        if (e.label.empty()) e.label = field.prompt;
        if (field.secure) {
          const bool empty = !node.handlers || !node.handlers->text || node.handlers->text.get().empty();
          e.value = empty ? "" : secureTextMask;
        } else if (e.value.empty() && node.handlers && node.handlers->text) {
          e.value = node.handlers->text.get();
        }
        out.push_back(std::move(e));
        return;
      }
      default: break;
    }
    const auto role = a.role ? a.role : defaultRole(node);
    if (role || a.label || a.identifier || a.value || behaviour == AccessibilityChildBehavior::contain) {
      AccessibilityElement e = element(node, role.value_or(AccessibilityRole::group), shown);
      for (const auto& child : node.children) collect(*child, e.children, transform, &here);
      if (node.kind == NodeKind::view && !role && !behaviour && handOver(node, e, out)) return;
      out.push_back(std::move(e));
      return;
    }
    for (const auto& child : node.children) collect(*child, out, transform, &here);
  }

  // What a caller sets on a view of the program's own that is a control (its body is one control
  // under padding, frames, backgrounds and overlays) describes the control a screen reader
  // activates, not the view around it: the control takes the view's label, value, identifier, hint
  // and selection, and the view stands aside. Nothing moves onto a control that has an identifier of
  // its own when the view sets one too. True when the view stood aside.
  static bool handOver(const Node& node, AccessibilityElement& view, std::vector<AccessibilityElement>& out) {
    if (view.children.size() != 1) return false;
    AccessibilityElement& control = view.children.front();
    if (!isControl(control.role) || (!control.identifier.empty() && !view.identifier.empty())) return false;
    if (!isBody(node, control.node)) return false;
    if (!view.identifier.empty()) control.identifier = std::move(view.identifier);
    if (!view.label.empty()) control.label = std::move(view.label);
    if (!view.value.empty()) control.value = std::move(view.value);
    if (!view.hint.empty()) control.hint = std::move(view.hint);
    control.isSelected = control.isSelected || view.isSelected;
    out.push_back(std::move(control));
    return true;
  }

  // Whether node `target` is what `view` shows, through wrappers of one content each (a region that
  // lays out several views is no control, even when only one of them is).
  static bool isBody(const Node& view, NodeID target) {
    const Node* at = &view;
    while (at->id != target) {
      const bool layered = at->kind == NodeKind::background || at->kind == NodeKind::overlay || at->kind == NodeKind::mask;
      if (at->children.empty() || (at->children.size() > 1 && !layered)) return false;
      at = at->children.front().get();
    }
    return true;
  }

  static bool isControl(AccessibilityRole role) {
    switch (role) {
      case AccessibilityRole::button:
      case AccessibilityRole::link:
      case AccessibilityRole::textField:
      case AccessibilityRole::secureTextField:
      case AccessibilityRole::toggle:
      case AccessibilityRole::slider:
      case AccessibilityRole::tab:
      case AccessibilityRole::menuItem: return true;
      default: return false;
    }
  }

  // The tooltip of a button: its own, one inside it, or that of the views wrapping it alone (a
  // background or overlay beside it included).
  static std::string tooltipOf(const Node& node) {
    for (const Node* n = &node; n; n = n->parent) {
      if (n->handlers && !n->handlers->tooltip.empty()) return n->handlers->tooltip;
      const Node* up = n->parent;
      const bool wraps = up && (up->children.size() == 1 || ((up->kind == NodeKind::background || up->kind == NodeKind::overlay) &&
                                                             up->children.front().get() == n));
      if (!wraps) break;
    }
    std::string inside;
    const std::function<void(const Node&)> visit = [&](const Node& n) {
      if (!inside.empty() || n.removing || n.accessibility.hidden) return;
      if (n.handlers && !n.handlers->tooltip.empty()) inside = n.handlers->tooltip;
      for (const auto& child : n.children) visit(*child);
    };
    for (const auto& child : node.children) visit(*child);
    return inside;
  }

  static std::string symbolNames(const Node& node) {
    std::string names;
    const std::function<void(const Node&)> visit = [&](const Node& n) {
      if (n.removing || n.accessibility.hidden) return;
      if (const auto* symbol = n.payloadAs<SymbolSpec>(); symbol && !symbol->name.empty())
        names += (names.empty() ? "" : ", ") + symbol->name;
      for (const auto& child : n.children) visit(*child);
    };
    for (const auto& child : node.children) visit(*child);
    return names;
  }

  static std::string ownLabel(const Node& node) {
    if (const auto* text = node.payloadAs<TextSpec>()) return text->text;
    return {};
  }

  static std::optional<AccessibilityRole> defaultRole(const Node& node) {
    switch (node.kind) {
      case NodeKind::scroll: return AccessibilityRole::scrollArea;
      case NodeKind::lazyVStack:
      case NodeKind::lazyHStack:
      case NodeKind::lazyVGrid: return AccessibilityRole::list;
      case NodeKind::text: return AccessibilityRole::staticText;
      case NodeKind::button: return AccessibilityRole::button;
      default: return std::nullopt;
    }
  }
};

}  // namespace

AccessibilityElement ViewGraph::accessibilityTree() const {
  AccessibilityElement root;
  root.role = AccessibilityRole::group;
  root.frame = {0, 0, size_.width, size_.height};
  if (root_) TreeBuilder{*this, impl_->animator, impl_->now(), focused_}.collect(*root_, root.children);
  return root;
}

}  // namespace kivo::ui_core
