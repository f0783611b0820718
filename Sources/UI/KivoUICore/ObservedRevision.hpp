#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::ui_core {

// A host view's watch on a service while it is on screen: a revision the view's content takes as
// its identity, raised by the service's events, and the one subscription that raises it. The
// subscription is made when the view appears (once, however often it appears without leaving) and
// cancelled when it disappears. The callback holds the revision's slot, never the view: a late
// event after the node is gone only stores.
class ObservedRevision {
 public:
  using Handle = std::shared_ptr<platform::observation::ObservationHandle>;
  // Subscribes with the given "raise the revision" action and answers the handle.
  using Subscribe = std::function<Handle(std::function<void()> bump)>;

  explicit ObservedRevision(ViewContext& context)
      : revision_(context.state<std::int64_t>(0)), handle_(context.state<Handle>(nullptr)) {}

  std::int64_t revision() const { return revision_.get(); }

  // `content` identified by the revision, inside a stack that keeps its identity and carries the
  // appear and disappear actions (so a new revision does not resubscribe).
  AnyView attach(AnyView content, Subscribe subscribe) const;
  // The same subscription for a view that only reads the revision, so that each event evaluates it
  // again; its content keeps its identity and state.
  AnyView follow(AnyView content, Subscribe subscribe) const;

 private:
  State<std::int64_t> revision_;
  State<Handle> handle_;
};

inline AnyView ObservedRevision::attach(AnyView content, Subscribe subscribe) const {
  return follow(ZStack({content.id(revision_.get())}), std::move(subscribe));
}

inline AnyView ObservedRevision::follow(AnyView content, Subscribe subscribe) const {
  (void)revision_.get();
  return content
      .onAppear([revision = revision_, handle = handle_, subscribe = std::move(subscribe)] {
          if (handle.get()) return;
          handle.set(subscribe([revision] { revision.set(revision.get() + 1); }));
        })
        .onDisappear([handle = handle_] {
          if (const auto held = handle.get()) held->cancel();
          handle.set(nullptr);
        });
}

}  // namespace kivo::ui_core
