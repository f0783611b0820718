// Writes a generated on-device model with a scripted reply into a model folder of the cache, for the
// end-to-end test of the local provider.
// Usage: mlx-test-model-writer <model folder> <context length> <piece>...
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "KitLocalLMTestModels/TestModels.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: mlx-test-model-writer <model folder> <context length> <piece>...\n";
    return 2;
  }
  namespace models = kivo::kit_local_lm::test_models;
  try {
    models::ScriptedReply script;
    script.maxPositionEmbeddings = std::stoll(argv[2]);
    for (int i = 3; i < argc; ++i) script.pieces.emplace_back(argv[i]);
    models::writeSuccessorModel(argv[1], script);
    models::writeCompletionMarker(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
