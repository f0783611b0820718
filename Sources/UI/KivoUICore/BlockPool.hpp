#pragma once

#include <cstddef>
#include <new>

// Under AddressSanitizer every block goes to the allocator, so that a use after free is caught.
#if defined(__SANITIZE_ADDRESS__)
#define KIVO_BLOCK_POOL_KEEPS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVO_BLOCK_POOL_KEEPS 0
#endif
#endif
#ifndef KIVO_BLOCK_POOL_KEEPS
#define KIVO_BLOCK_POOL_KEEPS 1
#endif

namespace kivo::ui_core::detail {

// One pool a thread has used, in that thread's list of them.
struct KeptBlocksLink {
  void (*release)() noexcept = nullptr;
  KeptBlocksLink* next = nullptr;
};
inline thread_local KeptBlocksLink* keptBlocksPools = nullptr;

// Blocks of one size, kept for reuse by the thread that freed them. Nodes and their handlers are
// larger than the allocator's per-thread caches hold, so a page of thousands of them built after
// another was taken down would otherwise walk and merge the allocator's free lists for each one.
// At most `Kept` blocks wait; the rest go back to the allocator, and so do all of a thread's when
// it ends.
template <std::size_t Size, std::size_t Kept>
class BlockPool {
  static_assert(Size >= sizeof(void*));

 public:
  static void* take() {
    (void)closer_;  // constructed on the thread's first use, so that its end frees the blocks
    if (Block* block = list_.head) {
      list_.head = block->next;
      --list_.count;
      return block;
    }
    return ::operator new(Size);
  }

  static void give(void* pointer) noexcept {
    if (!KIVO_BLOCK_POOL_KEEPS || list_.closed || list_.count >= Kept) {
      ::operator delete(pointer);
      return;
    }
    auto* block = static_cast<Block*>(pointer);
    block->next = list_.head;
    list_.head = block;
    ++list_.count;
  }

  // The calling thread's kept blocks go back to the allocator.
  static void release() noexcept {
    while (Block* block = list_.head) {
      list_.head = block->next;
      ::operator delete(block);
    }
    list_.count = 0;
  }

 private:
  struct Block {
    Block* next;
  };
  struct List {
    Block* head = nullptr;
    std::size_t count = 0;
    bool closed = false;  // the thread is ending: blocks freed from now on go to the allocator
  };
  struct Closer {
    Closer() {
      link.release = &BlockPool::release;
      link.next = keptBlocksPools;
      keptBlocksPools = &link;
    }
    ~Closer() {
      list_.closed = true;
      release();
      for (KeptBlocksLink** at = &keptBlocksPools; *at; at = &(*at)->next)
        if (*at == &link) {
          *at = link.next;
          break;
        }
    }
    KeptBlocksLink link;
  };
  static inline thread_local List list_{};
  static inline thread_local Closer closer_{};
};

// An allocator whose single objects come from a BlockPool of their size: with
// std::allocate_shared a view's box and its counts are one such block.
template <class T, std::size_t Kept>
struct PoolAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;
  template <class U>
  struct rebind {
    using other = PoolAllocator<U, Kept>;
  };

  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U, Kept>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count == 1) return static_cast<T*>(BlockPool<sizeof(T), Kept>::take());
    return static_cast<T*>(::operator new(count * sizeof(T)));
  }
  void deallocate(T* pointer, std::size_t count) noexcept {
    if (count == 1) BlockPool<sizeof(T), Kept>::give(pointer);
    else ::operator delete(pointer);
  }
  template <class U>
  bool operator==(const PoolAllocator<U, Kept>&) const noexcept {
    return true;
  }
};

}  // namespace kivo::ui_core::detail

namespace kivo::ui_core {

// Hands the blocks the calling thread's pools keep back to the allocator: after a window of many
// views went, when no page as large is coming to take them.
inline void releaseKeptBlocks() noexcept {
  for (auto* link = detail::keptBlocksPools; link; link = link->next) link->release();
}

}  // namespace kivo::ui_core
