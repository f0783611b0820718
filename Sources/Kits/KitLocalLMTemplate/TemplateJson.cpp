#include "KitLocalLMTemplate/TemplateJson.hpp"

#include <nlohmann/json.hpp>

#include "KitLocalLMTemplate/TemplateError.hpp"

namespace kivo::kit_local_lm_template {

namespace {

constexpr int maxDepth = 512;

template <typename Json>
Value convert(const Json& json, int depth) {
  if (depth > maxDepth) throw TemplateError("the JSON value nests too deeply for a template");
  switch (json.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Value::none();
    case nlohmann::json::value_t::boolean:
      return Value(json.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(json.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      auto u = json.template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
      return Value(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value(json.template get<double>());
    case nlohmann::json::value_t::string:
      return Value(json.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      std::vector<Value> items;
      items.reserve(json.size());
      for (const auto& element : json) items.push_back(convert(element, depth + 1));
      return Value::list(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<Value, Value>> entries;
      entries.reserve(json.size());
      for (auto it = json.begin(); it != json.end(); ++it) {
        entries.emplace_back(Value(it.key()), convert(it.value(), depth + 1));
      }
      return Value::dict(std::move(entries));
    }
    case nlohmann::json::value_t::binary:
      throw TemplateError("binary JSON values have no template form");
  }
  return Value::none();
}

}  // namespace

Value valueFromJson(const nlohmann::json& json) { return convert(json, 0); }
Value valueFromJson(const nlohmann::ordered_json& json) { return convert(json, 0); }

}  // namespace kivo::kit_local_lm_template
