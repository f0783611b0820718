#include "Platform/Foundation/LineCutter.hpp"

#include <utility>

namespace kivo::platform::foundation {

std::vector<LineCutter::Line> LineCutter::append(std::string_view chunk) {
  std::vector<Line> lines;
  if (stopped_) return lines;
  if (dropping_) {
    const std::size_t lineFeed = chunk.find('\n');
    if (lineFeed == std::string_view::npos) return lines;
    dropping_ = false;
    chunk.remove_prefix(lineFeed + 1);
  }
  buffer_.append(chunk);
  // Only the new bytes are searched: the partial line before them holds no line feed.
  std::size_t start = 0;
  for (auto lineFeed = buffer_.find('\n', scanned_); lineFeed != std::string::npos;
       lineFeed = buffer_.find('\n', start)) {
    take(lines, start, lineFeed);
    if (stopped_) return lines;
    start = lineFeed + 1;
  }
  if (start >= buffer_.size()) {
    // Every line taken (or the buffer handed over with the last one): a long line's room is given
    // back, not kept for the life of the input.
    if (buffer_.capacity() > retainedBufferBytes) {
      std::string().swap(buffer_);
    } else {
      buffer_.clear();
    }
  } else {
    buffer_.erase(0, start);
  }
  scanned_ = buffer_.size();
  if (buffer_.size() > rules_.maxLineBytes + 1) {  // + 1: a carriage return that its line feed may still follow
    lines.emplace_back(std::nullopt);
    std::string().swap(buffer_);
    scanned_ = 0;
    if (rules_.oversized == LineRules::Oversized::stop) {
      stopped_ = true;
    } else {
      dropping_ = true;
    }
  }
  return lines;
}

std::vector<LineCutter::Line> LineCutter::finish() {
  std::vector<Line> lines;
  if (rules_.deliverLastLineAtEnd && !stopped_ && !buffer_.empty()) take(lines, 0, buffer_.size());
  reset();
  return lines;
}

void LineCutter::reset() {
  std::string().swap(buffer_);
  scanned_ = 0;
  dropping_ = false;
  stopped_ = false;
}

void LineCutter::take(std::vector<Line>& lines, std::size_t start, std::size_t end) {
  std::string_view line(buffer_.data() + start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > rules_.maxLineBytes) {
    lines.emplace_back(std::nullopt);
    if (rules_.oversized == LineRules::Oversized::stop) {
      stopped_ = true;
      std::string().swap(buffer_);
      scanned_ = 0;
    }
    return;
  }
  if (isBlank(line)) return;
  // The buffer holds just this line (and its line feed): it becomes the line, unless it has far
  // more room than the line needs (left by an earlier long line), which would go along with it.
  const bool wholeBuffer = start == 0 && end + 1 >= buffer_.size();
  if (wholeBuffer && buffer_.capacity() / 2 <= buffer_.size()) {
    const std::size_t length = line.size();
    std::string whole = std::exchange(buffer_, std::string());
    whole.resize(length);
    lines.emplace_back(std::move(whole));
    return;
  }
  lines.emplace_back(std::in_place, line);
}

bool LineCutter::isBlank(std::string_view line) const {
  if (rules_.skip == LineRules::Blank::empty) return line.empty();
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace kivo::platform::foundation
