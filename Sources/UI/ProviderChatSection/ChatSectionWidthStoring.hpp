#pragma once

#include "KivoUICore/OwnerLengthFile.hpp"

namespace kivo::provider_chat_section {

// Remembers each width owner's ideal chat column width.
using ChatSectionWidthStoring = ui_core::OwnerLengthStoring;
// The widths in one binary property-list file: a dictionary from owner id to a real. The file is
// read once, at construction (missing, unreadable or of another shape: empty); every effective
// change writes the whole map atomically, creating the parent folder. Failed writes are dropped:
// the map keeps the new value in memory. Only finite widths above 0 are read back or accepted.
using FileChatSectionWidthStore = ui_core::OwnerLengthFile;

}  // namespace kivo::provider_chat_section
