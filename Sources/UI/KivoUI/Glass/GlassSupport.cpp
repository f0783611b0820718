/*
 * Supplies the platform colour pairs that views resolve for their own scheme, and a small
 * formatter that puts ready-made strings into a format's placeholders.
 */
#include "KivoUI/Glass/GlassSupport.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui::detail {

DynamicColor redColor() { return {colorFromHex("FF3B30"), colorFromHex("FF453A")}; }
DynamicColor selectedContentBackgroundColor() { return {colorFromHex("0063E1"), colorFromHex("0059D1")}; }
DynamicColor separatorColor() { return {Color{0, 0, 0, 0.1}, Color{1, 1, 1, 0.1}}; }

// With "%@: %lld%%" and the arguments "A" and "3" the result is "A: 3%". Placeholders left without
// an argument vanish, and surplus arguments are ignored.
std::string fillFormat(std::string_view format, const std::vector<std::string>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    const std::string_view rest = format.substr(i);
    if (rest.starts_with("%%")) {
      out += '%';
      i += 1;
    } else if (rest.starts_with("%@") || rest.starts_with("%lld")) {
      if (next < arguments.size()) out += arguments[next++];
      // Skips the rest of the placeholder; the loop's own step accounts for the "%".
      i += rest.starts_with("%@") ? 1 : 3;
    } else {
      out += '%';  // a lone "%" (as in "%lld%") is a literal
    }
  }
  return out;
}

}  // namespace kivo::kivo_ui::detail
