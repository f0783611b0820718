#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KivoUICore/OwnerLengthFile.hpp"

namespace kivo::test {

// A pane-size store in memory that accepts every value, to see what a service saves (each write,
// in order, in `writes`).
struct MemoryLengthStore final : ui_core::OwnerLengthStoring {
  std::optional<double> value(const std::string& owner) const override {
    auto found = values.find(owner);
    return found == values.end() ? std::nullopt : std::optional<double>(found->second);
  }
  void setValue(double length, const std::string& owner) override {
    writes.emplace_back(length, owner);
    values[owner] = length;
  }
  void removeValue(const std::string& owner) override { values.erase(owner); }
  std::map<std::string, double> values;
  std::vector<std::pair<double, std::string>> writes;
};

}  // namespace kivo::test
