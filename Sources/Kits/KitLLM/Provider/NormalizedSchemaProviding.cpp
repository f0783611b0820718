/*
 * Picks the text of a tool's schema from three sources in falling order of preference: the tool's
 * own text, a JSON dump, and a hand-built rendering for when the dump yields nothing. The
 * rendering recurses through the value and appends to one shared string.
 */
#include "KitLLM/Provider/NormalizedSchemaProviding.hpp"

#include <cmath>

#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

// A readable rendering for values that JSON cannot express: numbers print as the language prints
// them ("nan", "inf"), everything else as JSON.
void renderPlain(const nlohmann::json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      // Dumping the key as a JSON string gives it quotes and escapes.
      out += platform::json::dump(nlohmann::json(key));
      out += ": ";
      renderPlain(member, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      renderPlain(element, out);
    }
    out += ']';
  } else if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    const double number = value.get<double>();
    out += std::isnan(number) ? "nan" : (number > 0 ? "inf" : "-inf");
  } else {
    out += platform::json::dump(value);
  }
}

}  // namespace

std::string NormalizedSchemaProviding::normalizedSchemaText(const nlohmann::json& schema) const {
  if (auto text = normalizedInputSchemaJSON()) return *text;
  if (auto text = platform::json::tryDump(schema)) return *text;
  std::string rendered;
  renderPlain(schema, rendered);
  return rendered;
}

}  // namespace kivo::kit_llm
