#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message {

// A kept list of messages, each shared: a list made from another by a change copies the pointers,
// not the messages.
using KeptMessages = std::vector<std::shared_ptr<const Message>>;

// A conversation's messages as one read gives them, shared among its readers and never changed once
// handed out. Read like a constant std::vector<Message> (size, [], iteration both ways, front,
// back); references stay valid while the history lives.
//
// It either holds a list of its own or lays a few edits over a list another owner keeps (the
// store's kept history): a message put before a position, a message in place of one, a message
// left out. So a read with a few messages still waiting for their write shares the long list
// instead of copying it.
class MessageHistory {
 public:
  using value_type = Message;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = const Message&;
  using reference = const Message&;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = Message;
    using difference_type = std::ptrdiff_t;
    using pointer = const Message*;
    using reference = const Message&;

    const_iterator() = default;
    const_iterator(const MessageHistory* history, std::size_t index) : history_(history), index_(index) {}

    reference operator*() const { return (*history_)[index_]; }
    pointer operator->() const { return &(*history_)[index_]; }
    reference operator[](difference_type offset) const { return (*history_)[index_ + offset]; }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { return {history_, index_++}; }
    const_iterator& operator--() { return --index_, *this; }
    const_iterator operator--(int) { return {history_, index_--}; }
    const_iterator& operator+=(difference_type offset) { return index_ += offset, *this; }
    const_iterator& operator-=(difference_type offset) { return index_ -= offset, *this; }
    friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
    friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
    friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const const_iterator& lhs, const const_iterator& rhs) {
      return static_cast<difference_type>(lhs.index_) - static_cast<difference_type>(rhs.index_);
    }
    friend bool operator==(const const_iterator& lhs, const const_iterator& rhs) { return lhs.index_ == rhs.index_; }
    friend auto operator<=>(const const_iterator& lhs, const const_iterator& rhs) { return lhs.index_ <=> rhs.index_; }

   private:
    const MessageHistory* history_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reverse_iterator = const_reverse_iterator;

  // One edit of a kept list, at a position of that list: `before` puts the message before the kept
  // message there (at the size: after the last), `replace` shows it in place of that message,
  // `remove` leaves that message out.
  struct Edit {
    enum class Kind { before, replace, remove };
    std::size_t position = 0;
    Kind kind = Kind::before;
    Message message;  // unused for remove
  };

  MessageHistory() = default;
  explicit MessageHistory(std::vector<Message> messages);
  // `kept` with the edits laid over it. Edits are in position order; at one position the
  // messages put before it come first, in their order, and at most one replace or remove follows.
  MessageHistory(std::shared_ptr<const KeptMessages> kept, std::vector<Edit> edits);

  MessageHistory(const MessageHistory&) = delete;
  MessageHistory& operator=(const MessageHistory&) = delete;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Message& operator[](std::size_t index) const {
    if (pieces_.empty()) return kept_ ? *(*kept_)[index] : own_[index];
    return resolve(index);
  }
  const Message& at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("MessageHistory::at");
    return (*this)[index];
  }
  const Message& front() const { return (*this)[0]; }
  const Message& back() const { return (*this)[size_ - 1]; }

  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size_}; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  // Whether the messages come straight from a list, with no edit laid over it.
  bool isPlain() const noexcept { return pieces_.empty(); }

  std::vector<Message> toVector() const;

  // How many leading positions of this history and `other` hold the very same message objects (not
  // equal copies): what a reader derived from the leading part of one still holds for the other
  // while it keeps the one alive.
  std::size_t sharedPrefix(const MessageHistory& other) const noexcept;

  friend bool operator==(const MessageHistory& lhs, const std::vector<Message>& rhs) {
    return lhs.size() == rhs.size() && std::equal(lhs.begin(), lhs.end(), rhs.begin());
  }

 private:
  // The messages of the history from `start` up to the next piece's start: the kept list's from
  // `first` on, or the edits' own.
  struct Piece {
    std::size_t start = 0;
    bool own = false;
    std::size_t first = 0;
  };
  const Message& resolve(std::size_t index) const;
  // The run of messages from `index` to the end of its piece: kept (pointers) or own (objects).
  struct Run {
    const std::shared_ptr<const Message>* kept = nullptr;
    const Message* own = nullptr;
    std::size_t length = 0;
  };
  Run runAt(std::size_t index) const noexcept;

  // The kept list the history reads (none: it reads its own messages alone).
  std::shared_ptr<const KeptMessages> kept_;
  std::vector<Message> own_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

}  // namespace kivo::provider_message
