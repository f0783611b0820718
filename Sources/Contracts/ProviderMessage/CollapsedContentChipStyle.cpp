/*
 * Cuts a chip title at its first separator, so "Log · 3 · new" gives the label "Log" and the
 * detail "3 · new", later separators staying in the detail.
 */
#include "ProviderMessage/CollapsedContentChipStyle.hpp"

namespace kivo::provider_message {

CollapsedContentChipStyle::SplitTitle CollapsedContentChipStyle::split(std::string_view title) {
  const std::size_t found = title.find(separator);
  if (found == std::string_view::npos) return {std::string(title), std::nullopt};
  std::string detail(title.substr(found + separator.size()));
  return {std::string(title.substr(0, found)),
          detail.empty() ? std::nullopt : std::optional<std::string>(std::move(detail))};
}

}  // namespace kivo::provider_message
