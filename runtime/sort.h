// The two generic in-place sorts every `sort` action is built on.
//
// Both work on raw records: n records of w bytes each from a base address,
// ordered by a comparator that sees only record addresses. Nothing here
// knows what a record holds; the block, string, binary and vector sorts
// supply the record width and the comparator.
//
// - `quicksort` is not stable and works only by exchanging records. It
//   first measures how ordered the input already is, so sorted, reversed
//   and nearly sorted input cost about one pass. Its partitions are kept on
//   an explicit stack, never on the native stack, so a comparator that
//   answers inconsistently cannot exhaust the machine stack.
// - `mergesort` is stable. It merges natural runs (at least 24 records,
//   extended by insertion) in the order given by each run boundary's node
//   power, through a temporary buffer of n / 2 records.
//
// Comparator contract: (record a, record b, arg, flags) answers a negative
// number when a sorts before b, 0 when they are equal, a positive number
// when a sorts after b. arg and flags are passed through unchanged.
//
// Whatever the comparator does (answer at random, raise an error), the
// records stay a permutation of the input: when a comparator throws in the
// middle of a merge, the run held in the temporary buffer is written back
// before the exception leaves. A comparator that finds the records are no
// longer the sort's to touch (their series moved or shrank under a user
// function) throws `sort::Abandoned`; the sorts then leave at once without
// writing anything more.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kov::sort {

// A non-owning reference to any callable with the comparator signature.
// The callable must outlive the sort call (a lambda argument does). A
// callable with a member `warm(next, after)` is told, before a scan's
// comparison, which records the scan compares next and after that (either
// may be null): a comparator that reads memory the records point to (a
// user function over texts) can start fetching it early, so that its
// next calls do not wait on it.
class Comparator {
public:
    using Fn = int32_t (*)(const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags);

    Comparator(Fn fn) : object_(reinterpret_cast<void*>(fn)), call_(&call_function) {}

    template <typename F, typename = std::enable_if_t<std::is_class_v<std::remove_reference_t<F>> &&
                                                      !std::is_same_v<std::decay_t<F>, Comparator>>>
    Comparator(F&& f) : object_(const_cast<void*>(static_cast<const void*>(&f))), call_(&call_object<std::remove_reference_t<F>>) {
        if constexpr (requires(std::remove_reference_t<F>& g, const uint8_t* r) { g.warm(r, r); })
            warm_ = &warm_object<std::remove_reference_t<F>>;
    }

    int32_t operator()(const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags) const {
        return call_(object_, a, b, arg, flags);
    }
    // Whether the callable takes hints; a sort gives none to one that does not.
    bool warms() const { return warm_ != nullptr; }
    // A hint that the records are compared soon, `next` first.
    void warm(const uint8_t* next, const uint8_t* after) const { warm_(object_, next, after); }

private:
    static int32_t call_function(void* fn, const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags) {
        return reinterpret_cast<Fn>(fn)(a, b, arg, flags);
    }
    template <typename F>
    static int32_t call_object(void* object, const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags) {
        return (*static_cast<F*>(object))(a, b, arg, flags);
    }
    template <typename F>
    static void warm_object(void* object, const uint8_t* next, const uint8_t* after) {
        static_cast<F*>(object)->warm(next, after);
    }

    void* object_;
    int32_t (*call_)(void*, const uint8_t*, const uint8_t*, int32_t, uint32_t);
    void (*warm_)(void*, const uint8_t*, const uint8_t*) = nullptr;
};

// Thrown by a comparator when the records may no longer be written.
struct Abandoned {};

void quicksort(void* base, int32_t n, uint32_t width, int32_t arg, uint32_t flags, Comparator compare);

// The temporary buffer, when given, holds at least n / 2 records; otherwise
// one is taken for the sort and freed at its end (also on an error). A size
// beyond 32 bits raises script `too-long` before any record moves.
void mergesort(void* base, int32_t n, uint32_t width, int32_t arg, uint32_t flags, Comparator compare,
               void* temporary = nullptr);

// Exchanges `bytes` bytes at a and b: as 32-bit words, or byte by byte.
void swap(uint8_t* a, uint8_t* b, uint32_t bytes, bool bytewise);

}  // namespace kov::sort
