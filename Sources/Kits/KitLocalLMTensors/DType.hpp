#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kivo::kit_local_lm_tensors {

// Element types of a safetensors file, with the names the file's header uses.
enum class DType { Bool, U8, I8, F8E4M3, F8E5M2, U16, I16, F16, BF16, U32, I32, F32, U64, I64, F64 };

std::optional<DType> dtypeFromString(std::string_view name);
std::string_view toString(DType type);
std::size_t elementSize(DType type);
bool isFloatingPoint(DType type);

}  // namespace kivo::kit_local_lm_tensors
