#pragma once

// The built-in globals, filters, tests and methods, and Python's formatting of values. Internal to
// the engine.

#include <string>
#include <string_view>

#include "KitLocalLMTemplate/Ast.hpp"
#include "KitLocalLMTemplate/Value.hpp"

namespace kivo::kit_local_lm_template::detail {

// range, dict, namespace, raise_exception, strftime_now; undefined for any other name.
Value builtinGlobal(std::string_view name);

// Python's type name of a value ("str", "dict", "NoneType", ...).
std::string typeName(const Value& value);

// How an error names the expression that gave an undefined value: 'name', 'a.b', 'a[...]'.
std::string undefinedDescription(const Expr& expr);

struct JsonOptions {
  bool ensureAscii = false;
  std::string indent;  // none when !indented
  bool indented = false;
  std::string itemSeparator = ", ";
  std::string keySeparator = ": ";
  bool sortKeys = false;
};

// json.dumps of a value; throws TemplateError for values JSON has no form for and past `maxBytes`.
void dumpJson(const Value& value, const JsonOptions& options, std::string& out, std::size_t maxBytes);

}  // namespace kivo::kit_local_lm_template::detail
