#pragma once

// Renders template cases with the reference engines next to ours: Jinja2 from the system's Python
// (set up as the model hub's library sets it up) and @huggingface/jinja from the oracle folder.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kivo::kit_local_lm_template::test {

struct TemplateCase {
  std::string name;
  std::string source;
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  std::optional<std::int64_t> now;  // seconds since 1970 for strftime_now
  bool mustRender = true;           // the oracle has to render it (not fail)
};

struct RenderResult {
  bool ok = false;
  std::string output;  // the rendered text, or the error message
};

enum class Oracle { Jinja2, HuggingFaceJinja };

std::vector<RenderResult> renderWithOracle(Oracle oracle, const std::vector<TemplateCase>& cases);
RenderResult renderWithEngine(const TemplateCase& templateCase);

// The chat template and special tokens of a tokenizer_config.json shipped in an oracle package.
std::string chatTemplateFromPackage(const std::string& package);
nlohmann::ordered_json tokenizerConfigFromPackage(const std::string& package);

// Compares our render of every case with the oracle's: the same text when the oracle renders, a
// TemplateError when it fails (with the same message when `sameErrors`).
void expectSameAsOracle(Oracle oracle, const std::vector<TemplateCase>& cases, bool sameErrors = false);

}  // namespace kivo::kit_local_lm_template::test
