// A growable array of plain records taken from the system allocator.
//
// The collector's own lists (the marking work list, the release queue, the
// marker table, root scopes and pins) must never come from the series heap,
// which a collection is busy moving, and must end the process with runtime
// error 94 rather than throw when the system refuses memory. This list does
// both: it grows through `system_heap::reallocate`, which is fatal on
// refusal, and it never runs constructors (T must be trivially copyable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/system-heap.h"

namespace kov {

template <typename T>
class SystemList {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    SystemList() = default;
    SystemList(const SystemList&) = delete;
    SystemList& operator=(const SystemList&) = delete;

    void push(const T& item) {
        if (count_ == capacity_) grow(capacity_ ? capacity_ * 2 : 64);
        items_[count_++] = item;
    }
    T pop() { return items_[--count_]; }
    T& back() { return items_[count_ - 1]; }

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    void clear() { count_ = 0; }
    // Keeps the first n items (n at most the size).
    void truncate(size_t n) { count_ = n; }

    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }

    // Makes room for at least n items without changing the count.
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }

    // Gives the memory back (the runtime's teardown frees every tracked
    // block at once; this forgets it first).
    void release() {
        system_heap::release(items_);
        forget();
    }
    void forget() {
        items_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    void grow(size_t capacity) {
        items_ = static_cast<T*>(system_heap::reallocate(items_, capacity * sizeof(T)));
        capacity_ = capacity;
    }

    T* items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

}  // namespace kov
