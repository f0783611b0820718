/*
 * Converts toast styles to and from their case names.
 */
#include "ProviderToast/KivoToastStyle.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::provider_toast {

std::string_view toString(KivoToastStyle style) noexcept {
  switch (style) {
    case KivoToastStyle::info:
      return "info";
    case KivoToastStyle::success:
      return "success";
    case KivoToastStyle::warning:
      return "warning";
    case KivoToastStyle::error:
      return "error";
  }
  // Reached only by a value outside the four enumerators, which then reads as "info".
  return "info";
}

std::optional<KivoToastStyle> kivoToastStyleFromString(std::string_view text) noexcept {
  // The cases are listed by hand: a style missing here could be written by toString() but not read
  // back.
  return platform::foundation::caseNamed(
      {KivoToastStyle::info, KivoToastStyle::success, KivoToastStyle::warning, KivoToastStyle::error}, text);
}

}  // namespace kivo::provider_toast
