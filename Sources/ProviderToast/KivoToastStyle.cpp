#include "ProviderToast/KivoToastStyle.hpp"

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
  return "info";
}

std::optional<KivoToastStyle> kivoToastStyleFromString(std::string_view text) noexcept {
  for (auto style : {KivoToastStyle::info, KivoToastStyle::success, KivoToastStyle::warning, KivoToastStyle::error}) {
    if (toString(style) == text) return style;
  }
  return std::nullopt;
}

}  // namespace kivo::provider_toast
