/*
 * Checks the reading of single safetensors files and of folders of them against small files
 * written on the spot. The tests put chosen bytes in the fixture's directory, open them through
 * SafetensorsFile or TensorStore, and compare either the parsed tensors or the text of the
 * RuntimeFailure thrown. Refusals pass through failureOf, which turns the exception into a string
 * for substring matching. Within a test the order of steps matters, because later steps build on
 * files that earlier ones left or replaced.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KitLocalLMTensors/RuntimeFailure.hpp"
#include "KitLocalLMTensors/SafetensorsFile.hpp"
#include "KitLocalLMTensors/TensorStore.hpp"
#include "KitLocalLMTensorsTests/TensorTestSupport.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

namespace fs = std::filesystem;
using testing::writeSafetensors;

// Returns a fixed text when the action completes, so a refusal that never happens fails the
// substring match instead of passing unnoticed. Only RuntimeFailure is caught; another exception
// type leaves the helper.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RuntimeFailure& failure) {
    return failure.message();
  }
  return "(no failure)";
}

class SafetensorsTest : public ::testing::Test {
 protected:
  fs::path dir = kivo::test::makeTempDirectory("safetensors");
};

TEST_F(SafetensorsTest, ReadsTypesShapesDataAndMetadata) {
  // Layout of the 18 bytes: two F32 values at 0 to 8, six U8 values at 8 to 14, one U32 at 14 to
  // 18. The data_offsets in the header must match these ranges.
  std::vector<std::uint8_t> data(8 + 6 + 4);
  const float values[2] = {1.5f, -2.0f};
  std::memcpy(data.data(), values, 8);
  for (int i = 0; i < 6; ++i) data[8 + i] = static_cast<std::uint8_t>(10 + i);
  const std::uint32_t word = 0xdeadbeef;
  std::memcpy(data.data() + 14, &word, 4);  // deliberately not aligned
  writeSafetensors(dir / "m.safetensors",
                   R"({"__metadata__":{"format":"mlx"},)"
                   R"("w":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                   R"("codes":{"dtype":"U8","shape":[2,3],"data_offsets":[8,14]},)"
                   R"("packed":{"dtype":"U32","shape":[1,1],"data_offsets":[14,18]},)"
                   R"("empty":{"dtype":"BF16","shape":[0,4],"data_offsets":[18,18]}}  )",
                   data);
  const auto file = SafetensorsFile::open(dir / "m.safetensors");
  EXPECT_EQ(file->metadata().at("format"), "mlx");
  // The header has five keys but four tensors, since __metadata__ is not one. The empty tensor
  // counts, although its range [18,18] sits at the very end of the data.
  ASSERT_EQ(file->tensors().size(), 4u);
  EXPECT_EQ(file->tensors().front().name, "codes");  // sorted by name

  const auto* w = file->find("w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->dtype, DType::F32);
  EXPECT_EQ(toFloatVector(*w), (std::vector<float>{1.5f, -2.0f}));
  const auto* codes = file->find("codes");
  EXPECT_EQ(codes->shape, (std::vector<std::int64_t>{2, 3}));
  // Last element of the 2 by 3 tensor: index 5 was filled with 10 + 5.
  EXPECT_EQ(static_cast<int>(codes->data[5]), 15);
  std::uint32_t read = 0;
  // Copied rather than read through a uint32_t pointer, which would be undefined behaviour at an
  // unaligned address.
  std::memcpy(&read, file->find("packed")->data.data(), 4);
  EXPECT_EQ(read, word);
  EXPECT_EQ(file->find("empty")->elementCount(), 0);
  EXPECT_EQ(file->find("missing"), nullptr);
}

TEST_F(SafetensorsTest, RefusesMalformedFiles) {
  struct Case {
    const char* label;
    std::string header;
    std::size_t dataBytes;
    const char* expected;
  };
  // Each row aims at one check. 4611686018427387904 is 2^62: times 8 the element count itself
  // leaves 64 bits, while alone it fits and only the multiplication by the 8 bytes of an F64
  // overflows. In the shape mismatch row, two F32 values need 8 bytes and the file has them, but
  // the range covers 4. The overlap row shares bytes 2 and 3.
  const std::vector<Case> cases = {
      {"not JSON", "{\"w\":", 0, "not valid JSON"},
      {"not an object", "[1,2]", 0, "not a JSON object"},
      {"entry not an object", R"({"w":3})", 0, "is not an object"},
      {"unknown dtype", R"({"w":{"dtype":"Q4","shape":[1],"data_offsets":[0,1]}})", 1, "unknown dtype Q4"},
      {"negative dimension", R"({"w":{"dtype":"U8","shape":[-1],"data_offsets":[0,1]}})", 1, "invalid dimension"},
      {"fractional dimension", R"({"w":{"dtype":"U8","shape":[1.5],"data_offsets":[0,1]}})", 1, "invalid dimension"},
      {"size overflows", R"({"w":{"dtype":"F32","shape":[4611686018427387904,8],"data_offsets":[0,4]}})", 4,
       "too large"},
      {"bytes overflow", R"({"w":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,8]}})", 8, "too large"},
      {"range past the data", R"({"w":{"dtype":"U8","shape":[8],"data_offsets":[0,8]}})", 4, "outside the file"},
      {"huge offset", R"({"w":{"dtype":"U8","shape":[1],"data_offsets":[18446744073709551615,0]}})", 4,
       "invalid data_offsets"},
      {"begin after end", R"({"w":{"dtype":"U8","shape":[0],"data_offsets":[3,2]}})", 4, "invalid data_offsets"},
      {"range does not match shape", R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})", 8,
       "do not match its shape"},
      {"overlap",
       R"({"a":{"dtype":"U8","shape":[4],"data_offsets":[0,4]},"b":{"dtype":"U8","shape":[4],"data_offsets":[2,6]}})",
       8, "overlap"},
      {"name twice",
       R"({"a":{"dtype":"U8","shape":[1],"data_offsets":[0,1]},"a":{"dtype":"U8","shape":[1],"data_offsets":[1,2]}})",
       2, "named twice"},
      {"deep nesting", R"({"w":{"dtype":"U8","shape":[[[1]]],"data_offsets":[0,1]}})", 1, "nests too deeply"},
      {"offsets not a pair", R"({"w":{"dtype":"U8","shape":[1],"data_offsets":[0]}})", 1, "data_offsets pair"},
      {"metadata not strings", R"({"__metadata__":{"n":1}})", 0, "not a string"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.label);
    // The data is all zeros because only its length matters here. Every row reuses the same path.
    writeSafetensors(dir / "bad.safetensors", entry.header, std::vector<std::uint8_t>(entry.dataBytes));
    EXPECT_THAT(failureOf([&] { SafetensorsFile::open(dir / "bad.safetensors"); }),
                ::testing::HasSubstr(entry.expected));
  }
}

TEST_F(SafetensorsTest, RefusesHeaderLengthsBeyondTheFile) {
  // Writes the length prefix by hand, low byte first, so that it can disagree with the number of
  // bytes that follow.
  const auto writeRaw = [&](std::uint64_t length, std::size_t bodyBytes) {
    std::ofstream file(dir / "raw.safetensors", std::ios::binary);
    for (int i = 0; i < 8; ++i) file.put(static_cast<char>((length >> (8 * i)) & 0xff));
    file << std::string(bodyBytes, ' ');
  };
  writeRaw(64, 10);
  EXPECT_THAT(failureOf([&] { SafetensorsFile::open(dir / "raw.safetensors"); }), ::testing::HasSubstr("past the end"));
  // With the largest 64-bit length, adding the 8 prefix bytes would wrap round to 7, so a plain
  // sum could look as if it fits.
  writeRaw(~0ull, 10);
  EXPECT_THAT(failureOf([&] { SafetensorsFile::open(dir / "raw.safetensors"); }), ::testing::HasSubstr("too large"));
  { std::ofstream(dir / "short.safetensors") << "abc"; }
  // Three bytes cannot hold the 8-byte length prefix.
  EXPECT_THAT(failureOf([&] { SafetensorsFile::open(dir / "short.safetensors"); }), ::testing::HasSubstr("shorter"));
  { std::ofstream(dir / "empty.safetensors"); }
  EXPECT_THAT(failureOf([&] { SafetensorsFile::open(dir / "empty.safetensors"); }), ::testing::HasSubstr("empty"));
  EXPECT_THAT(failureOf([&] { SafetensorsFile::open(dir); }), ::testing::HasSubstr("not a regular file"));
}

// Writes one single-byte U8 tensor per name, packed in order: {"a","b"} gives a the range [0,1]
// and b [1,2]. Names go into the JSON unescaped, so they must not contain quotes or backslashes.
void writeShard(const fs::path& path, const std::vector<std::string>& names) {
  std::string header = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    header += (i ? "," : "") + ("\"" + names[i] + "\":{\"dtype\":\"U8\",\"shape\":[1],\"data_offsets\":[" +
                                std::to_string(i) + "," + std::to_string(i + 1) + "]}");
  }
  writeSafetensors(path, header + "}", std::vector<std::uint8_t>(names.size(), 7));
}

// Inserts weightMap as it stands, so it must be a complete JSON object. Opening the stream
// truncates the file, which lets a test call this again to replace the index.
void writeIndex(const fs::path& dir, const std::string& weightMap) {
  std::ofstream(dir / "model.safetensors.index.json")
      << R"({"metadata":{"total_size":3},"weight_map":)" << weightMap << "}";
}

TEST_F(SafetensorsTest, StoreOpensEachShardOfTheIndexOnce) {
  writeShard(dir / "model-00001-of-00002.safetensors", {"a", "b"});
  writeShard(dir / "model-00002-of-00002.safetensors", {"c"});
  writeShard(dir / "unlisted.safetensors", {"z"});
  writeIndex(dir, R"({"a":"model-00001-of-00002.safetensors","b":"model-00001-of-00002.safetensors",)"
                  R"("c":"model-00002-of-00002.safetensors"})");
  const auto store = TensorStore::openDirectory(dir);
  // Three map entries name two distinct files; the unlisted shard is not opened, so z stays
  // unknown below.
  EXPECT_EQ(store.files().size(), 2u);
  EXPECT_EQ(store.names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(store.require("c").shape, (std::vector<std::int64_t>{1}));
  EXPECT_THAT(failureOf([&] { store.require("z"); }), ::testing::HasSubstr("missing tensor z"));
}

TEST_F(SafetensorsTest, StoreRefusesInconsistentFolders) {
  writeShard(dir / "model.safetensors", {"a"});
  // The name leads out of the folder, so it is refused even though a file called model.safetensors
  // exists inside.
  writeIndex(dir, R"({"a":"../model.safetensors"})");
  EXPECT_THAT(failureOf([&] { TensorStore::openDirectory(dir); }), ::testing::HasSubstr("invalid shard"));
  // The shard exists but holds only a.
  writeIndex(dir, R"({"b":"model.safetensors"})");
  EXPECT_THAT(failureOf([&] { TensorStore::openDirectory(dir); }), ::testing::HasSubstr("not in the shard"));
  writeIndex(dir, R"({"a":"absent.safetensors"})");
  EXPECT_THAT(failureOf([&] { TensorStore::openDirectory(dir); }), ::testing::HasSubstr("cannot map absent"));
  // Removing the index switches openDirectory to listing the folder; model.safetensors with a is
  // still there.
  fs::remove(dir / "model.safetensors.index.json");

  // Without an index every visible weights file is read, and a name may be in only one of them.
  writeShard(dir / ".partial.safetensors", {"a"});
  writeShard(dir / "second.SAFETENSORS", {"b"});
  // The hidden file also holds a, so reading it would cause a duplicate; the upper-case extension
  // still counts as a weights file.
  EXPECT_EQ(TensorStore::openDirectory(dir).names(), (std::vector<std::string>{"a", "b"}));
  writeShard(dir / "third.safetensors", {"a"});
  EXPECT_THAT(failureOf([&] { TensorStore::openDirectory(dir); }), ::testing::HasSubstr("more than one"));

  // A separate folder is needed because dir now holds several weights files.
  const auto emptyDir = kivo::test::makeTempDirectory("no-weights");
  EXPECT_THAT(failureOf([&] { TensorStore::openDirectory(emptyDir); }), ::testing::HasSubstr("no safetensors"));
}

}  // namespace
}  // namespace kivo::kit_local_lm_tensors
