#pragma once

#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/Environment.hpp"
#include "KivoUICore/ObservableObject.hpp"

namespace kivo::ui_core {

struct Node;
class ViewGraph;

namespace detail {

// A state slot of one view node. A write marks the node for evaluation, and every other view that
// read the value while it was evaluated (through a binding handed down), in the transaction of the
// write; once the nodes are gone, writes only store.
struct StateCellBase {
  virtual ~StateCellBase() = default;
  std::weak_ptr<void> owner;  // the node's link while it lives
  mutable std::vector<std::weak_ptr<void>> readers;
  // Remembers the view being evaluated, if any, as a reader.
  void noteRead() const;
  void invalidate() const;
};

template <class T>
struct StateCell final : StateCellBase {
  explicit StateCell(T initial) : value(std::move(initial)) {}
  T value;
};

}  // namespace detail

// A view's own value that survives evaluations while the view keeps its identity, and starts again
// from its initial value when the identity changes. Copies share the slot.
template <class T>
class State {
 public:
  explicit State(std::shared_ptr<detail::StateCell<T>> cell) : cell_(std::move(cell)) {}

  const T& get() const {
    cell_->noteRead();
    return cell_->value;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  // Stores the value and marks the view for evaluation (an equal value changes nothing).
  void set(T value) const {
    if constexpr (std::equality_comparable<T>)
      if (cell_->value == value) return;
    cell_->value = std::move(value);
    cell_->invalidate();
  }
  Binding<T> binding() const {
    auto cell = cell_;
    return Binding<T>([cell] {
                        cell->noteRead();
                        return cell->value;
                      },
                      [state = *this](T value) { state.set(std::move(value)); }, cell);
  }

 private:
  std::shared_ptr<detail::StateCell<T>> cell_;
};

// What a view's body(ViewContext&) reads: its state slots (in the order the body asks for them,
// the same order at every evaluation), its environment, and the objects it observes.
class ViewContext {
 public:
  ViewContext(Node& node, ViewGraph& graph) : node_(node), graph_(graph) {}

  template <class T>
  State<T> state(T initial) {
    auto cell = slot(typeid(T), [&] { return std::make_shared<detail::StateCell<T>>(std::move(initial)); });
    return State<T>(std::static_pointer_cast<detail::StateCell<T>>(std::move(cell)));
  }

  const EnvironmentValues& environment() const;

  // Evaluates the view again whenever `object` announces a change (before the change is stored;
  // the evaluation runs at the next update, when the store is done). Lasts while the view lives and
  // keeps observing the same object.
  void observe(const std::shared_ptr<ObservableObject>& object);

  // The node evaluated (tests and back ends name it in events).
  const Node& node() const { return node_; }

 private:
  std::shared_ptr<detail::StateCellBase> slot(const std::type_info& type,
                                              const std::function<std::shared_ptr<detail::StateCellBase>()>& make);
  Node& node_;
  ViewGraph& graph_;
};

}  // namespace kivo::ui_core
