#pragma once

// The configuration files the extension's benchmarks give it, from none to far over its limits.
#include <cstddef>
#include <string>

#include "KivoFinder/RClickConfig.hpp"

namespace kivo::kivo_finder {

// The configurations a right-click may meet, by the benchmarks' argument.
enum class Configuration { none, largestAccepted, threeThousandEntries, seventeenMegabytes };

// `items` entries cycling through the ten types, all enabled, and `templates` enabled templates whose
// contents share `padding` bytes.
inline std::string configuration(std::size_t items, std::size_t templates, std::size_t padding) {
  std::string json = R"({"items":[)";
  for (std::size_t index = 0; index < items; ++index) {
    if (index) json += ',';
    json += R"({"id":"i)" + std::to_string(index) + R"(","type":")" +
            std::string(toString(static_cast<RClickActionType>(index % 10))) + R"(","customTitle":"entry_)" +
            std::to_string(index) + R"(","isEnabled":true})";
  }
  json += R"(],"fileTemplates":[)";
  for (std::size_t index = 0; index < templates; ++index) {
    if (index) json += ',';
    json += R"({"id":"t)" + std::to_string(index) + R"(","name":"template )" + std::to_string(index) +
            R"(","extensionName":"md","content":")" + std::string(padding / templates, 'x') + R"(","isEnabled":true})";
  }
  return json + "]}";
}

inline std::string configurationText(Configuration kind) {
  switch (kind) {
    case Configuration::none:
      return {};
    case Configuration::largestAccepted: {
      // Every entry and template the caps keep, the templates' contents filling the file to its limit.
      const std::size_t frame = configuration(maximumConfigItems, maximumConfigTemplates, 0).size();
      std::string text = configuration(maximumConfigItems, maximumConfigTemplates, maximumConfigFileSize - frame);
      text.insert(text.size() - 2, std::string(maximumConfigFileSize - text.size(), ' '));
      return text;
    }
    case Configuration::threeThousandEntries:
      return configuration(3000, 0, 0);
    case Configuration::seventeenMegabytes:
      return configuration(70000, 20, 17'000'000 - 70000 * 90);
  }
  return {};
}

}  // namespace kivo::kivo_finder
