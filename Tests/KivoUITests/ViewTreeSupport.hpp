#pragma once

#include <memory>

#include "KivoUI/Foundation/ChromeToUIThemeAdapter.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/Node.hpp"
#include "ThemeTestSupport.hpp"

namespace kivo::kivo_ui::test {

// The nearest node of `kind` from `node` up to the root, `node` included.
inline const ui_core::Node* ancestor(const ui_core::Node* node, ui_core::NodeKind kind) {
  for (; node; node = node->parent)
    if (node->kind == kind) return node;
  return nullptr;
}

// A UI theme made from a test chrome theme of `kind` with the accent `accent`.
inline UIThemePtr themeOf(ThemeAppearanceKind kind, const char* accent) {
  return std::make_shared<ChromeToUIThemeAdapter>(std::make_shared<TestChromeTheme>(
      kind, ChromeThemes::AccentColors{colorFromHex(accent), colorFromHex("445566"), colorFromHex("778899")}));
}

// Puts a UI theme in the shared store for one test, then the previous one back.
class StoreScope {
 public:
  explicit StoreScope(UIThemePtr theme) : previous_(KivoUIThemeStore::current()) { KivoUIThemeStore::setCurrent(std::move(theme)); }
  ~StoreScope() { KivoUIThemeStore::setCurrent(previous_); }
  StoreScope(const StoreScope&) = delete;
  StoreScope& operator=(const StoreScope&) = delete;

 private:
  UIThemePtr previous_;
};

}  // namespace kivo::kivo_ui::test
