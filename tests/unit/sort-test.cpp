// The generic record sorts: comparison counts on ordered input, the exact
// pair sequence, stability, odd record widths, and what a comparator that
// raises or answers at random leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "runtime/sort.h"

using namespace kov;

namespace {

// A record: the key it sorts by and its input position.
struct Rec {
    // The id tells records with equal keys apart, so the tests can see how a sort moved ties and
    // whether it lost or doubled a record.
    int32_t key;
    int32_t id;
};

// Copies the records out because the sorts hand over plain byte pointers. The keys are compared
// rather than subtracted, so keys far apart cannot overflow. The last two parameters are passed
// through by the sorts and not used here.
int32_t by_key(const uint8_t* a, const uint8_t* b, int32_t, uint32_t) {
    Rec x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x.key < y.key ? -1 : x.key > y.key ? 1 : 0;
}

// Counts calls and logs the compared keys.
struct Recorder {
    // Kept in call order with the left argument first, since some tests expect an exact sequence.
    // They read it after the sort, so the sort has to call this object and not a copy of it.
    std::vector<std::pair<int32_t, int32_t>> calls;
    int32_t operator()(const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags) {
        Rec x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        calls.push_back({x.key, y.key});
        return by_key(a, b, arg, flags);
    }
};

std::vector<Rec> records(const std::vector<int32_t>& keys) {
    std::vector<Rec> out;
    for (size_t i = 0; i < keys.size(); i++) out.push_back({keys[i], int32_t(i)});
    return out;
}

std::vector<int32_t> keys_of(const std::vector<Rec>& recs) {
    std::vector<int32_t> out;
    for (const Rec& r : recs) out.push_back(r.key);
    return out;
}

// Takes copies so that it can order both sides by id without disturbing the caller's arrays. Ids
// are unique in the input, so after that each record must match its counterpart; a lost or doubled
// one shows as a differing id.
bool same_records(std::vector<Rec> a, std::vector<Rec> b) {
    auto order = [](const Rec& x, const Rec& y) { return x.id < y.id; };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].key != b[i].key || a[i].id != b[i].id) return false;
    }
    return true;
}

// Looks at keys only and accepts equal neighbours, so it says nothing about the order of ties.
bool sorted_by_key(const std::vector<Rec>& r) {
    return std::is_sorted(r.begin(), r.end(), [](const Rec& x, const Rec& y) { return x.key < y.key; });
}

using Sorter = void (*)(std::vector<Rec>&, sort::Comparator);
void quick(std::vector<Rec>& r, sort::Comparator c) { sort::quicksort(r.data(), int32_t(r.size()), sizeof(Rec), 0, 0, c); }
void merge(std::vector<Rec>& r, sort::Comparator c) { sort::mergesort(r.data(), int32_t(r.size()), sizeof(Rec), 0, 0, c); }

// Starts from the ascending keys 0 to n - 1 and alters them by kind; "sorted" matches no line
// below and stays as it is. The generator is passed by reference, so successive calls give
// different data while a whole run stays repeatable.
std::vector<int32_t> pattern(const char* kind, int n, std::mt19937& rng) {
    std::vector<int32_t> k(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) k[size_t(i)] = i;
    std::string p = kind;
    if (p == "random") for (auto& v : k) v = int32_t(rng() % 1000000);
    if (p == "reversed") std::reverse(k.begin(), k.end());
    if (p == "few distinct") for (auto& v : k) v = int32_t(rng() % 4);
    // One swap for each 50 records, so inputs shorter than 50 stay fully sorted.
    if (p == "nearly sorted") for (int i = 0; i < n / 50; i++) std::swap(k[rng() % n], k[rng() % n]);
    // For n = 100 the last five keys become -95 to -99, which belong ahead of everything else. The
    // lower bound of 0 keeps inputs shorter than five in range.
    if (p == "sorted then small") for (int i = std::max(0, n - 5); i < n; i++) k[size_t(i)] = -i;
    // Gives a falling sequence with ties: for n = 100 the first three keys are 14, the next seven
    // are 13, and so on downwards.
    if (p == "descending runs") for (auto& v : k) v = int32_t((n - v) / 7);
    return k;
}

}  // namespace

TEST(Sort, FewerThanTwoRecordsCallNoComparator) {
    for (Sorter s : {quick, merge}) {
        for (int n : {0, 1}) {
            std::vector<Rec> r = records(std::vector<int32_t>(size_t(n), 7));
            Recorder rec;
            s(r, rec);
            EXPECT_TRUE(rec.calls.empty()) << n;
        }
    }
}

TEST(Sort, QuicksortReadsOrderedInputInOnePass) {
    const int n = 5000;
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        bool reversed;  // ends as the reversed input
    };
    // In stairs the division makes neighbours tie: the keys begin 2500, 2499, 2499, 2498, 2498.
    // That tests that a falling run may contain equal keys.
    std::vector<int32_t> up(n), down(n), flat(n, 3), stairs(n);
    for (int i = 0; i < n; i++) {
        up[size_t(i)] = i;
        down[size_t(i)] = n - i;
        stairs[size_t(i)] = (n - i) / 2;  // non-strictly descending
    }
    const Case cases[] = {{"ascending", up, false}, {"all equal", flat, false}, {"descending", down, true},
                          {"non-strictly descending", stairs, true}};
    for (const Case& c : cases) {
        std::vector<Rec> r = records(c.keys);
        std::vector<Rec> input = r;
        Recorder rec;
        quick(r, rec);
        // One scan over neighbours is n - 1 = 4999 comparisons. A single further call would mean
        // that the sort went on to partition input whose order it already knew.
        EXPECT_EQ(rec.calls.size(), size_t(n - 1)) << c.name;
        if (c.reversed) {
            std::reverse(input.begin(), input.end());  // one reversal: equal records end reversed
        }
        // Compares whole records, ids included. In the stairs case the tied records 1 and 2 must
        // come out as 2 and 1, which a sort that reordered only the keys would not show.
        EXPECT_EQ(std::memcmp(r.data(), input.data(), sizeof(Rec) * n), 0) << c.name << ": moved nothing else";
    }
}

TEST(Sort, QuicksortComparesPairsInAFixedOrder) {
    // Each pair is (a, b) as passed: neighbours lower index first, records
    // against the pivot as (record, pivot).
    std::vector<Rec> small = records({3, 1, 2});
    Recorder r1;
    quick(small, r1);
    EXPECT_EQ(r1.calls, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {1, 2}, {1, 3}, {3, 2}, {1, 2}}));

    // The falling start 5 0 is turned round first, so the three sampled records are 0, 6 and 3 at
    // indices 0, 4 and 7, with 3 as their median. In the expected list the part above the pivot is
    // finished before the part below it. Scripts can observe the order of calls through their own
    // comparators, so a change that still sorts correctly can fail here.
    std::vector<Rec> eight = records({5, 0, 7, 2, 6, 1, 4, 3});
    Recorder r2;
    quick(eight, r2);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {5, 0}, {0, 7}, {7, 2},                          // initial run and sample
        {0, 6}, {6, 3}, {0, 3},                          // median of three
        {7, 3}, {4, 3}, {1, 3}, {2, 3}, {5, 3},          // partition around 3
        {5, 7}, {7, 4}, {5, 4}, {7, 6}, {5, 6},          // greater part, by insertion
        {0, 2}, {2, 1}, {0, 1},                          // smaller part
    };
    EXPECT_EQ(r2.calls, expected);
    EXPECT_EQ(keys_of(eight), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Sort, MergesortExtendsAShortFirstRunByInsertionAndMergesLeftAgainstRight) {
    // A run of 20, then 5 records: the first run takes 4 more by insertion,
    // the last record alone is merged in, always as the right-hand record.
    std::vector<int32_t> keys;
    for (int i = 0; i < 20; i++) keys.push_back(10 * (i + 1));
    // 5 goes to the front, 155 and 95 go into the middle, 300 stays at the end, and 1 is left as a
    // right-hand run of one record.
    for (int32_t k : {5, 155, 95, 300, 1}) keys.push_back(k);
    std::vector<Rec> r = records(keys);
    Recorder rec;
    merge(r, rec);
    EXPECT_TRUE(sorted_by_key(r));
    // The first 19 calls confirm the rising run and the twentieth, 200 against 5, ends it.
    for (size_t i = 0; i < 20; i++) EXPECT_EQ(rec.calls[i], std::make_pair(keys[i], keys[i + 1]));
    // The size of the log stands for "not found yet"; the loop replaces it once, at the first call
    // that has the key 1 on the right.
    size_t first_with_last = rec.calls.size();
    for (size_t i = 0; i < rec.calls.size(); i++) {
        EXPECT_NE(rec.calls[i].first, 1) << "the last record is only ever the right-hand record";
        if (rec.calls[i].second == 1 && first_with_last == rec.calls.size()) first_with_last = i;
    }
    // After the insertions, one merge: each of the 24 records against it.
    for (size_t i = first_with_last; i < rec.calls.size(); i++) EXPECT_EQ(rec.calls[i].second, 1);
    // 1 belongs before all 24 records of the left run. A merge from the low end would place it
    // after one comparison, so 24 calls show that merging works down from the high end.
    EXPECT_EQ(rec.calls.size() - first_with_last, 24u);
}

TEST(Sort, RandomisedInputs) {
    // A fixed seed gives the same inputs on each run, so a failing kind and size can be repeated.
    std::mt19937 rng(1234);
    for (const char* kind : {"random", "sorted", "reversed", "nearly sorted", "few distinct", "sorted then small",
                             "descending runs"}) {
        for (int n : {2, 7, 8, 25, 100, 1000, 20000}) {
            std::vector<Rec> input = records(pattern(kind, n, rng));
            std::vector<Rec> expected = input;
            std::stable_sort(expected.begin(), expected.end(), [](const Rec& a, const Rec& b) { return a.key < b.key; });

            std::vector<Rec> m = input;
            merge(m, by_key);
            // There is only one stable order for a given input, so a stable sort must match
            // std::stable_sort byte for byte, ids included.
            ASSERT_EQ(std::memcmp(m.data(), expected.data(), sizeof(Rec) * size_t(n)), 0)
                << kind << " " << n << ": mergesort is stable";

            std::vector<Rec> q = input;
            quick(q, by_key);
            // Quicksort may leave ties in another order than the reference, so it is held only to
            // rising keys and to having kept the input's records.
            ASSERT_TRUE(sorted_by_key(q)) << kind << " " << n;
            ASSERT_TRUE(same_records(q, input)) << kind << " " << n;
        }
    }
}

TEST(Sort, OddWidthsMoveBytewiseWithTheSameResult) {
    // The key is the first byte; the other bytes are the record's position.
    std::mt19937 rng(99);
    const int n = 200;
    std::vector<uint8_t> keys(n);
    // Sixteen possible keys for 200 records force many ties, and the positions stored beside them
    // reveal how those ties were moved.
    for (auto& k : keys) k = uint8_t(rng() % 16);
    auto first_byte = [](const uint8_t* a, const uint8_t* b, int32_t, uint32_t) { return int32_t(*a) - int32_t(*b); };
    using Run = void (*)(void*, int32_t, uint32_t, sort::Comparator);
    const Run runs[] = {
        [](void* base, int32_t n, uint32_t w, sort::Comparator c) { sort::quicksort(base, n, w, 0, 0, c); },
        [](void* base, int32_t n, uint32_t w, sort::Comparator c) { sort::mergesort(base, n, w, 0, 0, c); },
    };
    for (Run run : runs) {
        std::vector<std::vector<uint8_t>> orders;
        for (uint32_t w = 1; w <= 4; w++) {
            std::vector<uint8_t> data(size_t(n) * w);
            for (int i = 0; i < n; i++) {
                data[size_t(i) * w] = keys[size_t(i)];
                // The position is stored in one byte, which tells the records apart only while n
                // is at most 256.
                for (uint32_t b = 1; b < w; b++) data[size_t(i) * w + b] = uint8_t(i);
            }
            run(data.data(), n, w, first_byte);
            std::vector<uint8_t> order;  // keys, then positions when the width holds them
            for (int i = 0; i < n; i++) order.push_back(data[size_t(i) * w]);
            for (int i = 0; i < n && w > 1; i++) order.push_back(data[size_t(i) * w + 1]);
            if (w > 2) {
                // Both bytes were written with the same position. If they differ, a move has split
                // a record or mixed two of them.
                for (int i = 0; i < n; i++) ASSERT_EQ(data[size_t(i) * w + 2], data[size_t(i) * w + 1]);
            }
            orders.push_back(order);
        }
        // Records one byte wide have no position, so only their keys can be compared, with the
        // first n entries of the width 4 result.
        EXPECT_TRUE(std::equal(orders[0].begin(), orders[0].end(), orders[3].begin())) << "keys as with width 4";
        // Equal positions as well as keys mean that the width decides only how records are moved,
        // not which moves are made. For quicksort this covers ties too, whose order is otherwise
        // free.
        EXPECT_EQ(orders[1], orders[3]);
        EXPECT_EQ(orders[2], orders[3]);
    }
}

// A comparator told which records it compares soon. Every record it is
// told of is one of the array's, or one the merge has copied into its
// buffer (which starts with none: ids of -1); being told changes no
// comparison.
struct Warmed : Recorder {
    // Both pointers must be set before the sort starts. The buffer stays null for quicksort, where
    // a hint has to fall within the array.
    const std::vector<Rec>* array = nullptr;
    const std::vector<Rec>* buffer = nullptr;
    size_t hints = 0;
    bool strayed = false;
    // A pointer counts only if it lies inside the storage and at the start of a record; one into
    // the middle of a record or at the end of the array does not.
    static bool holds(const std::vector<Rec>* v, const uint8_t* p) {
        auto* first = reinterpret_cast<const uint8_t*>(v->data());
        return p >= first && p < first + v->size() * sizeof(Rec) && (p - first) % sizeof(Rec) == 0;
    }
    void told(const uint8_t* p) {
        hints++;
        Rec r;
        if (holds(array, p)) return;
        // The record is read only once the pointer is known to lie in the buffer. A negative id
        // means that the merge has not written this slot yet, so a hint at it is too early and
        // counts as a stray.
        if (buffer && holds(buffer, p) && (std::memcpy(&r, p, sizeof r), r.id >= 0)) return;
        strayed = true;
    }
    // The second pointer is optional and null when there is no further record to name, so it is
    // counted only when present.
    void warm(const uint8_t* next, const uint8_t* after) {
        told(next);
        if (after) told(after);
    }
};

TEST(Sort, WarmHintsNameOnlyTheSortsRecordsAndChangeNoComparison) {
    std::mt19937 rng(77);
    for (bool stable : {false, true}) {
        for (const char* kind : {"random", "reversed", "few distinct", "nearly sorted"}) {
            for (int n : {2, 9, 64, 700, 5000}) {
                std::vector<Rec> input = records(pattern(kind, n, rng));
                std::vector<Rec> plain_run = input, warmed_run = input;
                // Half the records is the room the merge is given. The id of -1 marks each slot as
                // unwritten, and passing the buffer in lets the comparator know its address.
                std::vector<Rec> buffer(size_t(n / 2), Rec{0, -1});
                Recorder plain;
                Warmed warmed;
                warmed.array = &warmed_run;
                if (stable) {
                    warmed.buffer = &buffer;
                    sort::mergesort(plain_run.data(), n, sizeof(Rec), 0, 0, plain);
                    // Called directly because the merge helper has no parameter for a buffer. The
                    // plain run above passes none.
                    sort::mergesort(warmed_run.data(), n, sizeof(Rec), 0, 0, warmed, buffer.data());
                } else {
                    quick(plain_run, plain);
                    quick(warmed_run, warmed);
                }
                EXPECT_EQ(warmed.calls, plain.calls) << kind << " " << n;
                EXPECT_EQ(std::memcmp(warmed_run.data(), plain_run.data(), sizeof(Rec) * size_t(n)), 0);
                EXPECT_FALSE(warmed.strayed) << kind << " " << n;
                // Without a lower bound the test would also pass if no hint were ever given. Small
                // or partly ordered inputs may need few hints, so only the larger random ones are
                // checked.
                if (n >= 64 && std::string(kind) == "random") {
                    EXPECT_GT(warmed.hints, warmed.calls.size() / 2) << kind << " " << n;
                }
            }
        }
    }
}

TEST(Sort, AComparatorThatRaisesLeavesAPermutation) {
    std::mt19937 rng(7);
    for (Sorter s : {quick, merge}) {
        // The stops fall at different stages of the sort. Ordering 300 random keys takes about
        // log2(300!), roughly 2040 comparisons on average, so call 1500 is still reached.
        for (int stop_after : {30, 200, 700, 1500}) {
            std::vector<Rec> r = records(pattern("random", 300, rng));
            const std::vector<Rec> input = r;
            int calls = 0;
            auto raising = [&](const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags) {
                if (++calls == stop_after) error::fire(err::script::invalid_compare);
                return by_key(a, b, arg, flags);
            };
            EXPECT_THROW(s(r, raising), Throw);
            // When the exception leaves the sort, any record held outside the array, such as in a
            // merge buffer, must already have been put back, or it would be missing here.
            EXPECT_TRUE(same_records(r, input)) << "stopped after " << stop_after;
        }
    }
}

TEST(Sort, AnAbandoningComparatorStopsTheSortAtOnce) {
    std::mt19937 rng(8);
    std::vector<Rec> r = records(pattern("random", 100, rng));
    int calls = 0;
    auto abandoning = [&](const uint8_t* a, const uint8_t* b, int32_t arg, uint32_t flags) {
        if (++calls == 50) throw sort::Abandoned{};
        return by_key(a, b, arg, flags);
    };
    EXPECT_THROW(merge(r, abandoning), sort::Abandoned);
    // The count proves that no comparison followed the throw, not even from clean-up while the
    // exception passed through the sort.
    EXPECT_EQ(calls, 50);
}

TEST(Sort, ARandomComparatorOnAMillionRecordsEnds) {
    std::mt19937 rng(42);
    const int n = 1000000;
    std::vector<Rec> r = records(pattern("random", n, rng));
    const std::vector<Rec> input = r;
    // Answers -1, 0 or 1 without looking at the records, so the answers contradict each other. A
    // sort that relied on a consistent order to stop its scans could run past the array or loop
    // forever. The generator is seeded, so the sequence of answers is repeatable.
    auto coin = [&](const uint8_t*, const uint8_t*, int32_t, uint32_t) { return int32_t(rng() % 3) - 1; };
    quick(r, coin);
    EXPECT_TRUE(same_records(r, input));
    // The merge gets the first 100000 records of the same input, which keeps the test shorter.
    std::vector<Rec> m(input.begin(), input.begin() + 100000);
    const std::vector<Rec> m_input = m;
    merge(m, coin);
    EXPECT_TRUE(same_records(m, m_input));
}

TEST(Sort, AMergeBufferBeyondThirtyTwoBitsIsTooLong) {
    uint8_t dummy[16] = {};
    Throw t;
    try {
        // Half of four records is two, and two times 0x80000000 bytes is 2^32, one more than 32
        // bits can hold; cut to 32 bits it would be 0. The array has only 16 bytes, so the size
        // must be refused before a record is touched.
        sort::mergesort(dummy, 4, 0x80000000u, 0, 0, by_key);
        FAIL() << "expected too-long";
    } catch (const Throw& caught) {
        // Kept so that the error id can be checked after the handler; the type of the exception
        // alone would not tell this error from others.
        t = caught;
    }
    EXPECT_EQ(t.error, err::script::too_long);
}
