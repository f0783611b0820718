#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Observation/CancelOnceHandle.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObserverMap.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace {

using kivo::platform::observation::CancelOnceHandle;
using kivo::platform::observation::NoopObservationHandle;
using kivo::platform::observation::ObservationHandle;
using kivo::platform::observation::ObserverMap;
using kivo::platform::observation::WeakObserverList;

TEST(WeakObserverListTests, ReleasingTheHandleEndsTheObservation) {
  WeakObserverList<int> list;
  std::vector<std::string> calls;
  auto a = list.add([&](int v) { calls.push_back("a" + std::to_string(v)); });
  auto b = list.add([&](int v) { calls.push_back("b" + std::to_string(v)); });
  list.notify(1);
  b.reset();
  list.notify(2);
  a->cancel();
  list.notify(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
  EXPECT_EQ(list.count(), 0u);
}

TEST(WeakObserverListTests, ChangesDuringDeliveryApplyAsTheyHappen) {
  WeakObserverList<int> list;
  std::vector<std::string> calls;
  std::shared_ptr<ObservationHandle> first, second, added;
  first = list.add([&](int v) {
    calls.push_back("first" + std::to_string(v));
    second->cancel();  // not reached in this delivery
    added = list.add([&](int w) { calls.push_back("added" + std::to_string(w)); });
    first->cancel();  // cancelling the running observation itself is safe
  });
  second = list.add([&](int v) { calls.push_back("second" + std::to_string(v)); });
  list.notify(1);
  list.notify(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first1", "added2"}));
}

TEST(ObserverMapTests, ObservationsStayUntilCancelledEvenWhenTheHandleIsReleased) {
  ObserverMap<std::string> map;
  std::vector<std::string> calls;
  auto kept = map.add([&](const std::string& e) { calls.push_back("kept:" + e); });
  std::shared_ptr<ObservationHandle> cancelledInDelivery;
  auto canceller = map.add([&](const std::string& e) {
    calls.push_back("canceller:" + e);
    cancelledInDelivery->cancel();
  });
  cancelledInDelivery = map.add([&](const std::string& e) { calls.push_back("late:" + e); });
  map.add([&](const std::string& e) { calls.push_back("released:" + e); }).reset();
  map.notify("x");
  kept->cancel();
  kept->cancel();
  map.notify("y");
  EXPECT_EQ(calls, (std::vector<std::string>{"kept:x", "canceller:x", "released:x", "canceller:y", "released:y"}));
  EXPECT_EQ(map.count(), 2u);
}

TEST(ObserverMapTests, ASnapshotDeliveryReachesEveryoneRegisteredAtItsStart) {
  ObserverMap<std::string> map;
  std::vector<std::string> calls;
  std::shared_ptr<ObservationHandle> victim, added;
  auto canceller = map.add([&](const std::string& e) {
    calls.push_back("canceller:" + e);
    victim->cancel();
    if (!added) added = map.add([&](const std::string& f) { calls.push_back("added:" + f); });
  });
  victim = map.add([&](const std::string& e) { calls.push_back("victim:" + e); });
  auto self = std::make_shared<std::shared_ptr<ObservationHandle>>();
  *self = map.add([&, self](const std::string& e) {
    calls.push_back("self:" + e);
    (*self)->cancel();
  });
  map.notifyEveryRegistered("x");
  map.notifyEveryRegistered("y");
  // The cancelled one still hears the event of the delivery that cancelled it, never a later one;
  // the one added during a delivery starts with the next.
  EXPECT_EQ(calls, (std::vector<std::string>{"canceller:x", "victim:x", "self:x", "canceller:y", "added:y"}));
  EXPECT_EQ(map.count(), 2u);
}

TEST(ObserverMapTests, CancellingAfterTheMapIsGoneDoesNothing) {
  std::shared_ptr<ObservationHandle> handle;
  {
    ObserverMap<> map;
    handle = map.add([] {});
  }
  handle->cancel();
  EXPECT_TRUE(handle->isCancelled());
}

TEST(CancelOnceHandleTests, OnlyTheFirstCancelRunsTheActionAndReleasingRunsNothing) {
  int runs = 0;
  std::shared_ptr<ObservationHandle> handle;
  // The action sees the handle cancelled already, and cancelling again from inside it does nothing.
  handle = std::make_shared<CancelOnceHandle>([&] {
    ++runs;
    EXPECT_TRUE(handle->isCancelled());
    handle->cancel();
  });
  EXPECT_FALSE(handle->isCancelled());
  handle->cancel();
  handle->cancel();
  EXPECT_EQ(runs, 1);

  std::make_shared<CancelOnceHandle>([&] { ++runs; }).reset();
  EXPECT_EQ(runs, 1);
  CancelOnceHandle withoutAction(nullptr);
  withoutAction.cancel();
  EXPECT_TRUE(withoutAction.isCancelled());
}

TEST(NoopObservationHandleTests, CancelOnlyMarksIt) {
  NoopObservationHandle handle;
  EXPECT_FALSE(handle.isCancelled());
  handle.cancel();
  handle.cancel();
  EXPECT_TRUE(handle.isCancelled());
}

}  // namespace
