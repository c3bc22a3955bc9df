#include "runtime/sort.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/error.h"

namespace kov::sort {

namespace {

// A view of the record array; positions are record indexes from the base.
struct Records {
    uint8_t* base;
    uint32_t width;
    bool bytewise;
    int32_t arg;
    uint32_t flags;
    Comparator compare;

    uint8_t* at(int64_t i) const { return base + uint64_t(i) * width; }
    int32_t pair(int64_t i, int64_t j) const { return compare(at(i), at(j), arg, flags); }
    int32_t with(const uint8_t* a, const uint8_t* b) const { return compare(a, b, arg, flags); }
    // A scan stepping by `step` from record i of the run at `run` (its
    // records those from lo up to hi) compares i + step next and
    // i + 2 * step after that: the comparator is told of those in the run.
    void warm(const uint8_t* run, int64_t i, int64_t step, int64_t lo, int64_t hi) const {
        int64_t next = i + step, after = i + 2 * step;
        if (next < lo || next >= hi) return;
        compare.warm(run + next * int64_t(width), after >= lo && after < hi ? run + after * int64_t(width) : nullptr);
    }
    void exchange(int64_t i, int64_t j) const {
        if (i != j) swap(at(i), at(j), width, bytewise);
    }
    void reverse(int64_t from, int64_t to) const {  // records from..to inclusive
        for (; from < to; from++, to--) exchange(from, to);
    }
    void copy(uint8_t* to, const uint8_t* from, int64_t count) const {
        if (count > 0) std::memcpy(to, from, size_t(uint64_t(count) * width));
    }
};

// Whether a comparator answer runs against an ascending (+1) or
// descending (-1) direction.
bool against(int32_t v, int direction) { return direction > 0 ? v > 0 : v < 0; }

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// ---- Quicksort ---------------------------------------------------------

// One pending partition: n records from `offset`, of which the first m
// (m > 0) or the last -m (m < 0) are sorted.
struct Task {
    int64_t offset;
    int64_t m;
    int64_t n;
};

// Inlined into both quicksort steps, as it was into the one.
[[gnu::always_inline]] inline void insertion_sort(const Records& r, int64_t n) {
    for (int64_t i = 1; i < n; i++) {
        for (int64_t j = i; j > 0 && r.pair(j - 1, j) > 0; j--) r.exchange(j - 1, j);
    }
}

// Sorts one task's records. Instead of recursing, it pushes what remains
// (the greater part first on top, so it runs first, then the smaller part,
// then the continuation) and returns: the comparisons happen in the same
// order as with recursion, but the depth lives on the heap. Made twice,
// with hints to the comparator and without, so that a comparator taking
// none pays nothing for them.
template <bool Warm>
void quicksort_step(const Records& all, const Task& task, std::vector<Task>& pending) {
    Records r = all;
    r.base = all.at(task.offset);
    int64_t m = task.m, n = task.n;
    if (n < 8) {
        insertion_sort(r, n);
        return;
    }
    int64_t s = abs64(m), L, k1, k2;
    if (s <= 2) {
        // Median of three over a sample of the first L records.
        L = n < 512 ? n : 63;
        r.exchange(1, L / 2);
        if (r.pair(0, 1) > 0) r.exchange(0, 1);
        if (r.pair(1, L - 1) > 0) {
            r.exchange(1, L - 1);
            if (r.pair(0, 1) > 0) r.exchange(0, 1);
        }
        k1 = 1;
        k2 = 1;
    } else {
        // The sorted records are the pool of pivots.
        L = s > n / 256 ? n : 16 * s - 1;
        if (m < 0 && L < n) {
            for (int64_t k = 0; k < s; k++) r.exchange(k, n - s + k);
            m = s;
        }
        if (m < 0) {
            k1 = (s + 1) / 2;
            k2 = s / 2;
            for (int64_t k = 0; k < k1; k++) r.exchange(k, n - s + k);
            k1 -= 1;
        } else {
            if (L < n) {
                int64_t spread = n / L;
                for (int64_t i = 0; i < L - s; i++) r.exchange(s + i, s + i * spread);
            }
            for (int64_t i = 1; i <= s / 2; i++) r.exchange(s - i, L - i);
            k1 = (s - 1) / 2;
            k2 = s / 2;
        }
    }

    // Three-way partition of k1 + 1 .. e around the pivot at k1. Records
    // equal to the pivot gather at g, right after it. Every scan is bounded
    // by i <= j, so an inconsistent comparator cannot lead outside.
    const int64_t pivot = k1;
    int64_t i = k1 + 1, g = k1 + 1, j = L - 1 - k2;
    for (;;) {
        if constexpr (Warm) r.warm(r.base, i, 1, 0, L);
        int32_t v = r.pair(i, pivot);
        while (v < 0 && i <= j) {
            i++;
            if constexpr (Warm) r.warm(r.base, i, 1, 0, L);
            v = r.pair(i, pivot);
        }
        if (i >= j) break;
        if (v == 0) {
            r.exchange(i, g);
            g++;
            i++;
            continue;
        }
        if constexpr (Warm) r.warm(r.base, j, -1, 0, L);
        int32_t u = r.pair(j, pivot);
        while (u > 0 && i <= j) {
            j--;
            if constexpr (Warm) r.warm(r.base, j, -1, 0, L);
            u = r.pair(j, pivot);
        }
        if (i >= j) break;
        r.exchange(i, j);
        if (u == 0) {
            r.exchange(i, g);
            g++;
        }
        i++;
        j--;
        if (i > j) break;
    }

    // The smaller records move in front of the equal block.
    int64_t eq = g - k1, less = i - g;
    int64_t moved = eq < less ? eq : less;
    for (int64_t t = 0; t < moved; t++) r.exchange(k1 + t, i - 1 - t);

    bool greater_left = k2 < L - i;
    bool smaller_left = k1 < i - eq;
    if (L < n) pending.push_back({task.offset, L, n});
    if (smaller_left) pending.push_back({task.offset, k1, i - eq});
    if (greater_left) pending.push_back({task.offset + i, -k2, L - i});
}

template <bool Warm>
void quicksort_core(const Records& r, int64_t m, int64_t n) {
    std::vector<Task> pending;
    pending.push_back({0, m, n});
    while (!pending.empty()) {
        Task task = pending.back();
        pending.pop_back();
        quicksort_step<Warm>(r, task, pending);
    }
}

// ---- Mergesort ---------------------------------------------------------

int64_t natural_run(const Records& r, int64_t start, int64_t end) {
    if (end - start < 2) return end;
    int64_t i = start + 1;
    if (r.pair(start, start + 1) > 0) {
        // Strictly descending: it stops at the first equal pair, so the
        // reversal never changes the order of equal records.
        while (i + 1 < end && r.pair(i, i + 1) > 0) i++;
        r.reverse(start, i);
    } else {
        while (i + 1 < end && r.pair(i, i + 1) <= 0) i++;
    }
    return i + 1;
}

constexpr int64_t kMinRun = 24;

// Extends a run that starts at `start` to the minimum run by insertion.
int64_t extend_run(const Records& r, int64_t start, int64_t run_end, int64_t n) {
    int64_t target = start + kMinRun < n ? start + kMinRun : n;
    for (int64_t k = run_end; k < target; k++) {
        for (int64_t j = k; j > start && r.pair(j - 1, j) > 0; j--) r.exchange(j - 1, j);
    }
    return run_end > target ? run_end : target;
}

uint32_t node_power(int64_t s1, int64_t s2, int64_t e2, int64_t n) {
    int64_t x = s1 + s2, y = s2 + e2;
    uint32_t power = 0;
    for (;;) {
        power++;
        if ((x >= n) != (y >= n)) return power;
        if (x >= n) {
            x -= n;
            y -= n;
        }
        x *= 2;
        y *= 2;
    }
}

// Merges [low, mid) and [mid, high), copying the shorter run out. While
// the comparator runs, the records of the run in the buffer are missing
// from the array: an exception (other than Abandoned) writes them back
// into the gap, so the array stays a permutation. Made with hints to the
// comparator and without, as a quicksort step is.
template <bool Warm>
void merge(const Records& r, int64_t low, int64_t mid, int64_t high, uint8_t* buffer) {
    int64_t left_count = mid - low, right_count = high - mid;
    if (left_count <= 0 || right_count <= 0) return;
    const uint32_t w = r.width;
    if (left_count <= right_count) {
        r.copy(buffer, r.at(low), left_count);
        int64_t t = 0, right = mid, out = low;
        try {
            while (t < left_count && right < high) {
                if constexpr (Warm) {  // either run's next record is compared next
                    r.warm(r.base, right, 1, mid, high);
                    r.warm(buffer, t, 1, 0, left_count);
                }
                if (r.with(buffer + uint64_t(t) * w, r.at(right)) > 0) r.copy(r.at(out), r.at(right++), 1);
                else r.copy(r.at(out), buffer + uint64_t(t++) * w, 1);
                out++;
            }
        } catch (const Abandoned&) {
            throw;
        } catch (...) {
            r.copy(r.at(out), buffer + uint64_t(t) * w, left_count - t);
            throw;
        }
        r.copy(r.at(out), buffer + uint64_t(t) * w, left_count - t);
    } else {
        r.copy(buffer, r.at(mid), right_count);
        int64_t t = right_count - 1, left = mid - 1, out = high - 1;
        try {
            while (t >= 0 && left >= low) {
                if constexpr (Warm) {
                    r.warm(r.base, left, -1, low, mid);
                    r.warm(buffer, t, -1, 0, right_count);
                }
                if (r.with(r.at(left), buffer + uint64_t(t) * w) > 0) r.copy(r.at(out), r.at(left--), 1);
                else r.copy(r.at(out), buffer + uint64_t(t--) * w, 1);
                out--;
            }
        } catch (const Abandoned&) {
            throw;
        } catch (...) {
            r.copy(r.at(left + 1), buffer, t + 1);
            throw;
        }
        r.copy(r.at(left + 1), buffer, t + 1);
    }
}

}  // namespace

void swap(uint8_t* a, uint8_t* b, uint32_t bytes, bool bytewise) {
    if (bytewise) {
        for (uint32_t k = 0; k < bytes; k++) {
            uint8_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
        return;
    }
    for (uint32_t k = 0; k + 4 <= bytes; k += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + k, 4);
        std::memcpy(&y, b + k, 4);
        std::memcpy(a + k, &y, 4);
        std::memcpy(b + k, &x, 4);
    }
}

void quicksort(void* base, int32_t n, uint32_t width, int32_t arg, uint32_t flags, Comparator compare) {
    if (n < 2 || width == 0) return;
    const Records r{static_cast<uint8_t*>(base), width, width % 4 != 0, arg, flags, compare};

    // 1. The initial run and its direction.
    int direction = 0;
    int64_t i = 1;
    for (; i < n; i++) {
        int32_t v = r.pair(i - 1, i);
        if (v == 0) continue;
        if (direction == 0) {
            direction = v < 0 ? 1 : -1;
            continue;
        }
        if (against(v, direction)) break;
    }
    int64_t prefix_last = i - 1;

    // 2. Sample every 97th pair beyond it.
    int64_t score = i * direction;
    for (int64_t j = i + 1; j < n; j += 97) {
        int32_t v = r.pair(j - 1, j);
        if (v < 0) score++;
        else if (v > 0) score--;
    }

    // 3. Mostly ordered input: absorb further runs into the prefix.
    if (abs64(score) > n / 512) {
        if (score * direction < 0) {
            prefix_last = 0;
            direction = -direction;
        }
        for (int64_t q = prefix_last;;) {
            q += 10;
            if (q >= n) break;
            int64_t hi = q;
            while (hi < n && !against(r.pair(hi - 1, hi), direction)) hi++;
            int64_t lo = q - 1;
            while (lo > prefix_last && !against(r.pair(lo - 1, lo), direction)) lo--;
            q = hi;
            if (hi - lo < 4) continue;
            if (prefix_last == 0) {
                if (lo != 0) {
                    for (int64_t k = 0; k < hi - lo; k++) r.exchange(k, lo + k);
                }
                prefix_last = hi - lo - 1;
                continue;
            }
            int64_t limit = (hi - lo) / 2 < prefix_last / 4 ? (hi - lo) / 2 : prefix_last / 4;
            int64_t t = 0;
            while (t < limit && against(r.pair(prefix_last - t, lo + t), direction)) t++;
            if (t == limit) continue;
            int64_t insert_at = prefix_last - t + 1, start = lo + t;
            if (start != insert_at) {
                for (int64_t k = 0; k < hi - start; k++) r.exchange(insert_at + k, start + k);
            }
            prefix_last = insert_at + (hi - start) - 1;
        }
    }

    // 4. A descending prefix is turned around.
    if (direction < 0) r.reverse(0, prefix_last);

    // 5. The rest, with the prefix as the first pool of pivots.
    if (prefix_last + 1 < n) {
        if (compare.warms()) quicksort_core<true>(r, prefix_last + 1, n);
        else quicksort_core<false>(r, prefix_last + 1, n);
    }
}

void mergesort(void* base, int32_t n, uint32_t width, int32_t arg, uint32_t flags, Comparator compare,
               void* temporary) {
    if (n < 2 || width == 0) return;
    void* owned = nullptr;
    if (!temporary) {
        uint64_t bytes = uint64_t(n / 2) * width;
        if (bytes > 0xFFFFFFFFu) error::fire(err::script::too_long);
        owned = std::malloc(size_t(bytes));
        if (!owned) error::fire(err::internal::no_memory);
        temporary = owned;
    }
    struct Release {
        void* block;
        ~Release() { std::free(block); }
    } release{owned};

    const Records r{static_cast<uint8_t*>(base), width, width % 4 != 0, arg, flags, compare};
    uint8_t* buffer = static_cast<uint8_t*>(temporary);
    auto* merge_runs = compare.warms() ? &merge<true> : &merge<false>;

    // Pending runs with the power of the boundary after them. Powers on the
    // stack strictly increase, and a power never exceeds 33 for n < 2^31.
    struct Pending {
        int64_t start;
        uint32_t power;
    } stack[66] = {};
    int top = 0;  // entry 0 is the sentinel of power 0

    int64_t s1 = 0;
    int64_t e1 = extend_run(r, 0, natural_run(r, 0, n), n);
    while (e1 < n) {
        int64_t s2 = e1;
        int64_t e2 = extend_run(r, s2, natural_run(r, s2, n), n);
        uint32_t power = node_power(s1, s2, e2, n);
        while (stack[top].power > power) {
            merge_runs(r, stack[top].start, s1, e1, buffer);
            s1 = stack[top--].start;
        }
        stack[++top] = {s1, power};
        s1 = s2;
        e1 = e2;
    }
    while (top > 0) {
        merge_runs(r, stack[top].start, s1, n, buffer);
        s1 = stack[top--].start;
    }
}

}  // namespace kov::sort
