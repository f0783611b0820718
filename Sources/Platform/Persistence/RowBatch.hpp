#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform::persistence {

class Statement;

// Rows copied out of a statement as it steps, to be read later, on any thread, once the batch is
// complete: each column with the type it had in its row, texts and blobs in one buffer. A kept
// row's `text`, `integer` and `real` read a column as the statement's own do.
class RowBatch {
 public:
  class Row {
   public:
    std::optional<std::string_view> text(int column) const;
    std::optional<std::int64_t> integer(int column) const;
    std::optional<double> real(int column) const;

   private:
    friend class RowBatch;
    Row(const RowBatch& batch, std::size_t firstCell) : batch_(&batch), firstCell_(firstCell) {}
    const RowBatch* batch_;
    std::size_t firstCell_;
  };

  // Copies every column of the statement's current row. Every row of a batch has the same columns.
  void append(const Statement& row);
  // Room for `rows` rows whose texts and blobs take `bytes` in all, made before the first append.
  void reserve(std::size_t rows, std::size_t bytes);
  // No rows, the room kept for the next ones.
  void clear();
  std::size_t bytes() const { return bytes_.size(); }
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  Row operator[](std::size_t row) const { return Row(*this, row * static_cast<std::size_t>(columns_)); }

 private:
  struct Cell {
    int type = 0;  // SQLite's fundamental type
    std::uint32_t size = 0;
    union {
      std::int64_t integer = 0;
      double real;
      std::size_t offset;
    };
  };
  const Cell* cell(std::size_t firstCell, int column) const;

  std::vector<Cell> cells_;
  std::string bytes_;
  int columns_ = 0;
  std::size_t rows_ = 0;
  std::size_t reservedRows_ = 0;
};

}  // namespace kivo::platform::persistence
