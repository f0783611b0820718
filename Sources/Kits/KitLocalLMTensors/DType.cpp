/*
 * Maps each DType to its name in the file header and its element size, through one constant table.
 * Lookup by type indexes the table directly, while lookup by name scans it and returns nullopt for
 * an unknown name.
 */
#include "KitLocalLMTensors/DType.hpp"

#include <array>
#include <utility>

namespace kivo::kit_local_lm_tensors {
namespace {

struct DTypeRow {
  DType type;
  std::string_view name;
  std::size_t size;
};

// Rows stand in the order of the DType enumerators, because row() uses the enumerator's value as
// the index: U8 is 1 and must be the second row. A new type needs its row at the same position.
constexpr std::array<DTypeRow, 15> kRows{{
    {DType::Bool, "BOOL", 1},
    {DType::U8, "U8", 1},
    {DType::I8, "I8", 1},
    {DType::F8E4M3, "F8_E4M3", 1},
    {DType::F8E5M2, "F8_E5M2", 1},
    {DType::U16, "U16", 2},
    {DType::I16, "I16", 2},
    {DType::F16, "F16", 2},
    {DType::BF16, "BF16", 2},
    {DType::U32, "U32", 4},
    {DType::I32, "I32", 4},
    {DType::F32, "F32", 4},
    {DType::U64, "U64", 8},
    {DType::I64, "I64", 8},
    {DType::F64, "F64", 8},
}};

const DTypeRow& row(DType type) { return kRows[static_cast<std::size_t>(type)]; }

}  // namespace

std::optional<DType> dtypeFromString(std::string_view name) {
  for (const auto& entry : kRows) {
    if (entry.name == name) return entry.type;
  }
  return std::nullopt;
}

std::string_view toString(DType type) { return row(type).name; }

std::size_t elementSize(DType type) { return row(type).size; }

bool isFloatingPoint(DType type) {
  switch (type) {
    case DType::F8E4M3:
    case DType::F8E5M2:
    case DType::F16:
    case DType::BF16:
    case DType::F32:
    case DType::F64:
      return true;
    default:
      return false;
  }
}

}  // namespace kivo::kit_local_lm_tensors
