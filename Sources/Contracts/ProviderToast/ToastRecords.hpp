#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderToast/KivoToastStyle.hpp"

namespace kivo::provider_toast {

// A short message that goes away by itself. Equal when all four fields are equal (durations as
// numbers; two absent details or durations count as equal).
struct KivoToast {
  std::string title;
  std::optional<std::string> detail;
  KivoToastStyle style = KivoToastStyle::info;
  // Seconds the toast stays; none leaves the time to the service.
  std::optional<double> duration;

  bool operator==(const KivoToast&) const = default;
};

// The one persistent error notice; it stays until dismissed and remembers the window whose action
// raised it. The service that raises a notice gives it a fresh random id.
struct KivoErrorNotice {
  platform::foundation::UUID id;
  std::string title;
  std::string message;
  std::optional<std::string> sourceWindowID;

  bool operator==(const KivoErrorNotice&) const = default;
};

// The one message shown while work runs.
struct KivoLoadingNotice {
  std::string title;
  std::optional<std::string> detail;

  bool operator==(const KivoLoadingNotice&) const = default;
};

// The toast on screen changed (to `toast`, or to none).
struct CurrentToastChanged {
  std::optional<KivoToast> toast;
  bool operator==(const CurrentToastChanged&) const = default;
};
// What toast observers would be told. No service of the system delivers it.
using ToastProvidingEvent = std::variant<CurrentToastChanged>;

}  // namespace kivo::provider_toast
