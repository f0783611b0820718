/*
 * Checks the text and flags behind a row of the model list without drawing anything. Numbers are
 * first tested alone as context sizes, percentages and byte counts, then a provider's download
 * state is reduced to the status of one model. The last test feeds records and statuses to
 * modelListItemContent and reads back the tags, colours and texts that the row would show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "PluginModelSelector/ModelListItem.hpp"

namespace {

using kivo::kit_llm::LLMModelInfo;
using namespace kivo::plugin_model_selector;
using Kind = ModelDownloadStatus::Kind;

// The id is always "m" and the name is left out, since the tests hand the row's name and id to
// modelListItemContent directly.
LLMModelInfo record(bool vision, bool tools, std::optional<std::int64_t> window, bool retired = false,
                    std::optional<std::int64_t> size = std::nullopt) {
  return LLMModelInfo("m", std::nullopt, window, std::nullopt, size, true, vision, tools, retired, std::nullopt);
}

// Reduces tags to their titles, so the comparisons below check wording and order but not the look
// of a tag.
std::vector<std::string> titles(const std::vector<ModelListTag>& tags) {
  std::vector<std::string> result;
  for (const auto& tag : tags) result.push_back(tag.title);
  return result;
}

TEST(ModelListItemTests, TextsOfNumbers) {
  // The context window as the context button writes it.
  const ModelDownloadStatus unavailable{Kind::unavailable};
  // The window is divided by 1000, not 1024: 202752 gives 202.752, rounded to 202.8.
  EXPECT_EQ(modelListItemContent("GLM", "glm-5", false, record(true, false, 202752), false, unavailable).contextText, "202.8K");
  struct Percent {
    double progress;
    const char* text;
  };
  // Halves round up: 0.425 is 42.5 and becomes 43%, 0.005 is 0.5 and becomes 1%. NaN has to be
  // caught before it is turned into a whole number, and reads as 0%.
  for (const auto& c : std::vector<Percent>{{0.425, "43%"}, {0.005, "1%"}, {1.0, "100%"}, {0, "0%"}, {NAN, "0%"}})
    EXPECT_EQ(percentageText(c.progress), c.text) << c.progress;
  // Units are decimal and start at 1000, so 999 stays in bytes. Megabytes and gigabytes show one
  // decimal here, while 4200 bytes are rounded to whole kilobytes.
  EXPECT_EQ(fileStyleByteCount(2'500'000'000), "2.5 GB");
  EXPECT_EQ(fileStyleByteCount(1'500'000), "1.5 MB");
  EXPECT_EQ(fileStyleByteCount(999), "999 bytes");
  EXPECT_EQ(fileStyleByteCount(4'200), "4 KB");
}

TEST(ModelListItemTests, DownloadStatusOfAModelFromTheProvidersState) {
  kivo::kit_llm::LLMModelDownloadState state;
  state.status = kivo::kit_llm::LLMModelDownloadStatus::downloading();
  state.modelID = "a";
  state.progress.fractionCompleted = 1.7;
  state.downloadedModelIDs = {"b"};
  // The provider holds one state for all its models, so the running download counts only for the
  // id it names. A fraction of 1.7 is capped at 1.0. Meanwhile "b" stays downloaded because it is
  // in the downloaded list, and "c", found in neither place, is not downloaded.
  EXPECT_EQ(ModelDownloadStatus::fromState(state, "a"), (ModelDownloadStatus{Kind::downloading, 1.0}));
  EXPECT_EQ(ModelDownloadStatus::fromState(state, "b").kind, Kind::downloaded);
  EXPECT_EQ(ModelDownloadStatus::fromState(state, "c").kind, Kind::notDownloaded);
  state.status = kivo::kit_llm::LLMModelDownloadStatus::failed("disk full");
  EXPECT_EQ(ModelDownloadStatus::fromState(state, "a").kind, Kind::failed);
  state.status = kivo::kit_llm::LLMModelDownloadStatus::completed();
  // A completed status does not make a model downloaded by itself: "a" is still absent from
  // downloadedModelIDs, and that list decides.
  EXPECT_EQ(ModelDownloadStatus::fromState(state, "a").kind, Kind::notDownloaded);
}

TEST(ModelListItemTests, WhatARowShows) {
  // The unavailable kind adds no download tag, which is why the bare row has no title tags and the
  // retired one has a single tag.
  const ModelDownloadStatus unavailable{Kind::unavailable, 0};

  // No record: no strike-through, no retired tag, no capability row.
  auto bare = modelListItemContent("x.y/z", "x.y/z", false, std::nullopt, false, unavailable);
  EXPECT_EQ(bare.accessibilityIdentifier, "kivo.model-selector.model.x.y/z");
  EXPECT_FALSE(bare.nameStruckThrough);
  EXPECT_TRUE(bare.titleTags.empty());
  EXPECT_FALSE(bare.showsCapabilityRow);

  // Retired and selected: selection wins the colour; struck through; retired tag; check mark.
  auto retired = modelListItemContent("Old", "old", true, record(false, false, std::nullopt, true), false, unavailable);
  EXPECT_EQ(retired.nameColor, ModelListItemContent::NameColor::primary);
  EXPECT_TRUE(retired.nameStruckThrough);
  EXPECT_EQ(titles(retired.titleTags), (std::vector<std::string>{"Retired"}));
  EXPECT_TRUE(retired.showsCheckmark);
  EXPECT_EQ(
      modelListItemContent("Old", "old", false, record(false, false, std::nullopt, true), false, unavailable).nameColor,
      ModelListItemContent::NameColor::textSecondary);

  // A window alone makes no capability row.
  auto windowOnly = modelListItemContent("W", "w", false, record(false, false, 32768), false, {Kind::downloaded, 0});
  // Vision or tools are what bring the capability row; the context text goes along with them but
  // cannot open the row by itself.
  EXPECT_FALSE(windowOnly.showsCapabilityRow);
  EXPECT_EQ(titles(windowOnly.titleTags), (std::vector<std::string>{"Downloaded"}));

  // Vision with a window: the tag and the context text.
  auto vision = modelListItemContent("V", "v", false, record(true, false, 32768), false, unavailable);
  EXPECT_TRUE(vision.showsCapabilityRow);
  EXPECT_EQ(titles(vision.capabilityTags), (std::vector<std::string>{"Vision"}));
  EXPECT_EQ(vision.contextText, "32.8K");

  // Not downloaded with tools and a size: the size text; the utility tag after the download tag.
  auto local = modelListItemContent("L", "l", false, record(false, true, std::nullopt, false, 2'500'000'000), true,
                                    {Kind::notDownloaded, 0});
  EXPECT_EQ(titles(local.titleTags), (std::vector<std::string>{"Not downloaded", "Lightweight"}));
  EXPECT_EQ(titles(local.capabilityTags), (std::vector<std::string>{"Tools"}));
  EXPECT_EQ(local.sizeText, "About 2.5 GB");
  // A downloading model shows no size and its percentage.
  auto downloading = modelListItemContent("L", "l", false, record(false, true, std::nullopt, false, 2'500'000'000),
                                          false, {Kind::downloading, 1.0});
  // A full fraction still reads as downloading, because the tag follows the kind and not the
  // number.
  EXPECT_EQ(titles(downloading.titleTags), (std::vector<std::string>{"Downloading 100%"}));
  EXPECT_EQ(downloading.sizeText, std::nullopt);
}

}  // namespace
