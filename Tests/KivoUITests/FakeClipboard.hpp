#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Clipboard.hpp"

namespace kivo::kivo_ui::test {

// A clipboard that takes or refuses every write and keeps what it was handed.
class FakeClipboard final : public ui_core::Clipboard {
 public:
  bool accepts = true;
  std::vector<std::string> writes;
  bool writeText(const std::string& text) override {
    writes.push_back(text);
    return accepts;
  }
  std::optional<std::string> readText() const override { return std::nullopt; }
};

}  // namespace kivo::kivo_ui::test
