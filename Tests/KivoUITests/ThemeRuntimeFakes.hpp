/*
 * Replaces the desktop's appearance settings and the application's windows with objects whose
 * answers a test sets and whose calls it can count. A scope object installs a fake for the whole
 * process, keeps whatever was installed before and puts it back when it is destroyed, so nested
 * scopes have to end in the reverse order of their creation. The test keeps its own shared pointer
 * to the fake and steers it through that while the code under test uses the installed one.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/WindowSystem.hpp"
#include "Platform/Appearance/SystemAppearanceSource.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::kivo_ui::test {

// A desktop whose answers the test sets; `change` stores them and tells the started observer, on the
// main actor, as the desktop reader does.
class FakeAppearanceSource final : public platform::appearance::SystemAppearanceSource {
 public:
  std::optional<bool> prefersDark() const override { return dark; }
  std::optional<bool> animationsEnabled() const override { return animations; }
  // Keeps one observer: a second start replaces the first callback, and the count reveals that it
  // happened.
  void start(std::function<void()> onChange) override {
    ++starts;
    onChange_ = std::move(onChange);
  }

  // The new answer is stored before the callback is posted, so an observer that asks again when
  // its job runs reads the new value. The animations answer is set directly on the field and
  // announces nothing.
  void change(std::optional<bool> newDark) {
    dark = newDark;
    if (onChange_) platform::async::MainActor::post(onChange_);
  }

  std::optional<bool> dark;
  std::optional<bool> animations;
  int starts = 0;

 private:
  std::function<void()> onChange_;
};

// Installs a source for one test and puts the previous one back.
class ScopedAppearanceSource {
 public:
  explicit ScopedAppearanceSource(std::shared_ptr<platform::appearance::SystemAppearanceSource> source)
      : previous_(platform::appearance::installSystemAppearanceSource(std::move(source))) {}
  ~ScopedAppearanceSource() { platform::appearance::installSystemAppearanceSource(previous_); }
  ScopedAppearanceSource(const ScopedAppearanceSource&) = delete;
  ScopedAppearanceSource& operator=(const ScopedAppearanceSource&) = delete;

 private:
  std::shared_ptr<platform::appearance::SystemAppearanceSource> previous_;
};

class FakeWindow final : public AppWindow {
 public:
  FakeWindow(int level, std::optional<WindowAppearance> appearance, bool content = true)
      : level_(level), appearance_(appearance), content_(content) {}
  int level() const override { return level_; }
  std::optional<WindowAppearance> appearance() const override { return appearance_; }
  // Counts a write even when the value stays the same, which lets a test tell a skipped write from
  // a repeated one.
  void setAppearance(std::optional<WindowAppearance> appearance) override {
    appearance_ = appearance;
    ++appearanceWrites;
  }
  bool hasContentView() const override { return content_; }
  void setContentNeedsDisplay() override { ++redisplays; }

  int appearanceWrites = 0;
  int redisplays = 0;

 private:
  int level_;
  std::optional<WindowAppearance> appearance_;
  bool content_;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  // Builds a new vector because a vector of FakeWindow pointers does not convert to one of
  // AppWindow pointers. The windows themselves are shared, so what the caller writes shows up in
  // `list`.
  std::vector<std::shared_ptr<AppWindow>> windows() const override { return {list.begin(), list.end()}; }
  std::shared_ptr<platform::observation::ObservationHandle> observeEffectiveAppearance(
      std::function<void()> onChange) override {
    // The count does not fall when a handle is released, so it tells how often an observation was
    // requested, not how many are alive.
    ++observations;
    return effectiveAppearance.add(std::move(onChange));
  }
  void changeEffectiveAppearance() { effectiveAppearance.notify(); }

  std::vector<std::shared_ptr<FakeWindow>> list;
  int observations = 0;
  platform::observation::WeakObserverList<> effectiveAppearance;
};

// Installs a window system for one test and puts the previous one back.
class ScopedWindowSystem {
 public:
  explicit ScopedWindowSystem(std::shared_ptr<WindowSystem> windowSystem)
      : previous_(WindowSystem::install(std::move(windowSystem))) {}
  ~ScopedWindowSystem() { WindowSystem::install(previous_); }
  ScopedWindowSystem(const ScopedWindowSystem&) = delete;
  ScopedWindowSystem& operator=(const ScopedWindowSystem&) = delete;

 private:
  std::shared_ptr<WindowSystem> previous_;
};

}  // namespace kivo::kivo_ui::test
