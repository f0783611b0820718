#pragma once

#include <optional>
#include <string_view>

namespace kivo::provider_toast {

// The look of a toast.
enum class KivoToastStyle { info, success, warning, error };

// The raw value is the case name; reading matches it exactly (case-sensitive) or gives none.
std::string_view toString(KivoToastStyle style) noexcept;
std::optional<KivoToastStyle> kivoToastStyleFromString(std::string_view text) noexcept;

}  // namespace kivo::provider_toast
