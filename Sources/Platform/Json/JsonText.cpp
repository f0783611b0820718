#include "Platform/Json/JsonText.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::platform::json {

void appendQuoted(std::string_view text, std::string& out) {
  // Ill-formed UTF-8 is left to the document writer, which replaces it as it always has; the
  // common case, valid text, is escaped here.
  if (!unicode::isValidUTF8(text)) {
    out += dump(Json(std::string(text)));
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text, plain, index - plain);
    plain = index + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
    }
  }
  out.append(text, plain, text.size() - plain);
  out.push_back('"');
}

}  // namespace kivo::platform::json
