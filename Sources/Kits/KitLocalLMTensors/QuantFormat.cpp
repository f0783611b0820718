/*
 * Checks a quantization format against the combinations the runtime reads and words it for error
 * messages.
 */
#include "KitLocalLMTensors/QuantFormat.hpp"

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {

void validate(const QuantFormat& format) {
  // MXFP4 has a single valid shape, so it is settled here and never reaches the wider affine
  // lists, which would also let through 8 bits or groups of 64.
  if (format.mode == QuantMode::MXFP4) {
    if (format.bits != 4 || format.groupSize != 32) {
      throw RuntimeFailure("unsupported quantization " + describe(format) + " (mxfp4 has 4 bits in groups of 32)");
    }
    return;
  }
  const bool bitsKnown = format.bits == 2 || format.bits == 3 || format.bits == 4 || format.bits == 5 ||
                         format.bits == 6 || format.bits == 8;
  const bool groupKnown = format.groupSize == 32 || format.groupSize == 64 || format.groupSize == 128;
  if (!bitsKnown || !groupKnown) throw RuntimeFailure("unsupported quantization " + describe(format));
}

std::string describe(const QuantFormat& format) {
  // A default format reads "affine 4-bit, group 64".
  return std::string(format.mode == QuantMode::MXFP4 ? "mxfp4" : "affine") + " " + std::to_string(format.bits) +
         "-bit, group " + std::to_string(format.groupSize);
}

}  // namespace kivo::kit_local_lm_tensors
