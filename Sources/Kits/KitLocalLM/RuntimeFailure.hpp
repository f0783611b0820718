#pragma once

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm {

// The runtime's one failure of its own, shared with the tensor layer: a model folder it cannot
// read, an architecture or input it does not run (an unknown model_type, images for a model without
// a vision tower), a prompt that does not fit the context, a fault while generating. `what()` is
// the message to show. A caller maps it to its own load or generation failure.
using RuntimeFailure = kit_local_lm_tensors::RuntimeFailure;

}  // namespace kivo::kit_local_lm
