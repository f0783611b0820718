// The floor the whole path is measured against: simdjson's On-Demand front end, built with the same
// flags as the library (its first stage runs the processor's best kernel, chosen at run time),
// reading the members the stream parsers use from the same recorded events, already cut out of the
// stream, and appending the delta texts to one string. No framing, no checks beyond simdjson's own,
// no chunks: what a program does that only wants the text.
//
// Reported like the whole path: bytes_per_second of the stream's bytes, per_chunk per event.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Support/RecordedVendorStreams.hpp"

namespace {

namespace od = simdjson::ondemand;

struct FloorEvents {
  std::size_t streamBytes = 0;
  std::vector<simdjson::padded_string> payloads;  // the JSON of each "data:" line but [DONE]
  std::size_t events = 0;
};

FloorEvents floorEvents(const std::vector<std::string>& events) {
  FloorEvents floor;
  floor.streamBytes = kivo::testing::streamBytes(events).size();
  floor.events = events.size();
  for (const std::string& event : events) {
    const std::size_t data = event.find("data: ");
    const std::string_view payload = std::string_view(event).substr(data + 6);
    if (payload != "[DONE]") floor.payloads.emplace_back(payload);
  }
  return floor;
}

void report(benchmark::State& state, const FloorEvents& floor) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * floor.streamBytes));
  state.counters["per_chunk"] = benchmark::Counter(static_cast<double>(floor.events),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void appendObject(od::value value, std::string& text) {
  od::object object;
  std::string_view raw;
  if (value.get_object().get(object) == simdjson::SUCCESS && object.raw_json().get(raw) == simdjson::SUCCESS) {
    text.append(raw);
  }
}

void append(od::value value, std::string& text) {
  std::string_view read;
  if (value.get_string().get(read) == simdjson::SUCCESS) text.append(read);
}

// Parses every event of `floor` as an object and hands each of its fields to `visit`.
template <class Visit>
void readFloor(benchmark::State& state, const FloorEvents& floor, Visit visit) {
  od::parser parser;
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (const simdjson::padded_string& payload : floor.payloads) {
      od::document document;
      if (parser.iterate(payload).get(document) != simdjson::SUCCESS) state.SkipWithError("unreadable event");
      od::object root;
      if (document.get_object().get(root) != simdjson::SUCCESS) continue;
      for (auto field : root) visit(field, text);
    }
    benchmark::DoNotOptimize(text.data());
  }
  report(state, floor);
}

void BM_SimdjsonFloor(benchmark::State& state) {
  static const FloorEvents floor = floorEvents(kivo::testing::recordedChatCompletionsEvents());
  readFloor(state, floor, [](auto field, std::string& text) {
        const std::string_view key = field.unescaped_key().value_unsafe();
        if (key == "usage") {
          appendObject(field.value(), text);
          return;
        }
        if (key != "choices") return;
        for (auto choice : field.value().get_array()) {
          for (auto member : choice.get_object()) {
            const std::string_view name = member.unescaped_key().value_unsafe();
            if (name == "finish_reason") {
              append(member.value(), text);
            } else if (name == "delta") {
              for (auto delta : member.value().get_object()) {
                const std::string_view part = delta.unescaped_key().value_unsafe();
                if (part == "content" || part == "reasoning_content") {
                  append(delta.value(), text);
                } else if (part == "tool_calls") {
                  for (auto call : delta.value().get_array()) {
                    od::value function;
                    if (call.find_field_unordered("function").get(function) != simdjson::SUCCESS) continue;
                    od::value arguments;
                    if (function.find_field_unordered("arguments").get(arguments) == simdjson::SUCCESS) {
                      append(arguments, text);
                    }
                  }
                }
              }
            }
          }
          break;
        }
  });
}
BENCHMARK(BM_SimdjsonFloor);

void BM_MessagesSimdjsonFloor(benchmark::State& state) {
  static const FloorEvents floor = floorEvents(kivo::testing::recordedMessagesEvents());
  readFloor(state, floor, [](auto field, std::string& text) {
        const std::string_view key = field.unescaped_key().value_unsafe();
        if (key == "type" || key == "stop_reason") {
          append(field.value(), text);
        } else if (key == "index") {
          std::int64_t index = 0;
          if (field.value().get_int64().get(index) != simdjson::SUCCESS) index = 0;
          text.push_back(static_cast<char>('0' + index % 10));
        } else if (key == "delta" || key == "content_block" || key == "message") {
          for (auto member : field.value().get_object()) {
            const std::string_view name = member.unescaped_key().value_unsafe();
            if (name == "usage") {
              appendObject(member.value(), text);
            } else if (name == "text" || name == "thinking" || name == "partial_json" || name == "signature" ||
                       name == "type" || name == "id" || name == "name" || name == "stop_reason") {
              append(member.value(), text);
            }
          }
        } else if (key == "usage") {
          appendObject(field.value(), text);
        }
  });
}
BENCHMARK(BM_MessagesSimdjsonFloor);

}  // namespace
