#pragma once

#include <map>
#include <optional>
#include <string>

#include "ProviderRailView/OwnerLengthFile.hpp"

namespace kivo::test {

// A pane-size store in memory that accepts every value, to see what a service saves.
struct MemoryLengthStore final : provider_rail_view::OwnerLengthStoring {
  std::optional<double> value(const std::string& owner) const override {
    auto found = values.find(owner);
    return found == values.end() ? std::nullopt : std::optional<double>(found->second);
  }
  void setValue(double length, const std::string& owner) override { values[owner] = length; }
  void removeValue(const std::string& owner) override { values.erase(owner); }
  std::map<std::string, double> values;
};

}  // namespace kivo::test
