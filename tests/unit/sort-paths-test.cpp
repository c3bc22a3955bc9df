// sort of blocks of strings and of integers, which take paths of their
// own: records sorted by the texts' order keys, and integers compared in
// place, must end in exactly the order the cell-by-cell comparison gives,
// ties between texts that fold alike included (the quicksort is not
// stable, so a different answer anywhere would show as a different order
// of ties).
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "runtime/actions.h"
#include "runtime/sort.h"
#include "runtime/stack.h"
#include "runtime/text-runs.h"
#include "tests/unit/runtime-fixture.h"
#include "tests/unit/text-fixture.h"

using namespace kov;
using kov::test::RuntimeTest;

namespace {

// The comparator of a plain block sort, one cell at a time.
int32_t cell_order(const uint8_t* ra, const uint8_t* rb, int32_t code, uint32_t flags) {
    Cell a = *reinterpret_cast<const Cell*>(ra), b = *reinterpret_cast<const Cell*>(rb);
    if (flags & 1) std::swap(a, b);
    int r = actions::compare_values(&a, &b, code);
    return r == kNotComparable ? int32_t(cell::type(&a)) - int32_t(cell::type(&b)) : r;
}

// Texts that tie under folding, share prefixes longer than a key, have no
// key (a folded code point of 255 or above in their first eight), or stand
// at another head index than 0.
std::vector<Cell> texts(uint32_t count, uint32_t seed) {
    const char* pieces[] = {"a", "A", "b", "ab", "AB", "abcdefg", "abcdefgh", "ABCDEFGH", "abcdefghi", "",
                            "\xC3\xBF", "\xC5\xB8", "\xC3\x9F", "s", "S", "\xC3\xA9", "\xC3\x89", "z",
                            "\xE4\xB8\x80", "\xCE\xB1", "\xCE\x91", "\xF0\x9F\x98\x80", "q"};
    std::vector<Cell> out;
    for (uint32_t i = 0; i < count; i++) {
        std::string utf8;
        uint32_t parts = 1 + (seed >> 4) % 4;
        for (uint32_t p = 0; p < parts; p++) {
            seed = seed * 1103515245u + 12345u;
            utf8 += pieces[(seed >> 8) % std::size(pieces)];
        }
        Cell s = test::text(utf8);
        if (seed % 7 == 0 && string::count_to_tail(&s) > 1) s.data1 = 1;
        out.push_back(s);
    }
    return out;
}

class SortPathsTest : public RuntimeTest {
protected:
    // Sorts the values as a block and, as the reference, with the record
    // sorts and the cell comparison; answers whether both orders agree
    // cell for cell (node and head), with the first difference in `where`.
    bool sorts_alike(std::vector<Cell>& values, bool case_, bool reverse, bool stable, std::string* where) {
        uint32_t count = uint32_t(values.size());
        Cell blk;
        cell::make(&blk, TYPE_UNSET);
        block::make_at(&blk, count);
        gc::Roots roots;
        roots.add(&blk);
        for (Cell& v : values) {
            roots.add(&v);
            block::append_copy(&blk, &v);
        }
        std::vector<Cell> expected = values;
        auto* base = reinterpret_cast<uint8_t*>(expected.data());
        int32_t code = case_ ? COMP_CASE_SORT : COMP_SORT;
        uint32_t flags = reverse ? 1 : 0;
        if (stable) sort::mergesort(base, int32_t(count), 16, code, flags, cell_order);
        else sort::quicksort(base, int32_t(count), 16, code, flags, cell_order);
        block::sort(&blk, case_, nullptr, nullptr, nullptr, false, reverse, stable);
        for (uint32_t i = 0; i < count; i++) {
            const Cell* got = block::cell_at(&blk, i);
            if (got->data2 != expected[i].data2 || got->data1 != expected[i].data1) {
                *where = "at " + std::to_string(i);
                return false;
            }
        }
        return true;
    }
};

}  // namespace

struct SortCase {
    bool case_, reverse, stable;
};
const SortCase kSortCases[] = {{false, false, false}, {true, false, false}, {false, true, false},
                               {false, false, true},  {true, true, true},   {false, true, true}};

TEST_F(SortPathsTest, KeyedSortsOfTextsLeaveTheOrderOfTheCellComparison) {
    for (uint32_t count : {2u, 7u, 40u, 600u}) {
        for (const SortCase& c : kSortCases) {
            std::vector<Cell> values = texts(count, count * 31 + c.case_ * 2 + c.reverse * 4 + c.stable);
            std::string where;
            EXPECT_TRUE(sorts_alike(values, c.case_, c.reverse, c.stable, &where))
                << count << " texts, case " << c.case_ << " reverse " << c.reverse << " stable " << c.stable << ": "
                << where;
        }
    }
}

TEST_F(SortPathsTest, SortsOfIntegersLeaveTheOrderOfTheCellComparison) {
    // Many repeats (their order shows which moves the sort made) and the
    // ends of the 32-bit range, whose difference would overflow.
    for (uint32_t count : {2u, 9u, 300u, 5000u}) {
        for (const SortCase& c : kSortCases) {
            std::vector<Cell> values;
            uint32_t seed = count + c.reverse * 2 + c.stable;
            for (uint32_t i = 0; i < count; i++) {
                seed = seed * 1103515245u + 12345u;
                int32_t v = seed % 5 == 0 ? (seed & 64 ? INT32_MAX : INT32_MIN) : int32_t((seed >> 8) % 50) - 25;
                Cell n;
                cell::make(&n, TYPE_INTEGER, 0, uint32_t(v));
                n.data1 = i;  // tells equal numbers apart; not read by the sort
                values.push_back(n);
            }
            std::string where;
            EXPECT_TRUE(sorts_alike(values, c.case_, c.reverse, c.stable, &where))
                << count << " integers, reverse " << c.reverse << " stable " << c.stable << ": " << where;
        }
    }
}

TEST_F(SortPathsTest, OrderKeysOrderAsTheTextsDo) {
    std::vector<Cell> values = texts(300, 5);
    gc::Roots roots;
    for (Cell& v : values) roots.add(&v);
    int decided = 0;
    for (bool folding : {false, true}) {
        int code = folding ? COMP_SORT : COMP_CASE_SORT;
        for (size_t i = 0; i + 1 < values.size(); i++) {
            Cell a = values[i], b = values[i + 1];
            uint64_t ka, kb;
            runs::Run ra = string::run(&a), rb = string::run(&b);
            if (!runs::order_key(ra, folding, &ka) || !runs::order_key(rb, folding, &kb)) continue;
            int order = actions::compare_values(&a, &b, code);
            if (ka != kb) {
                EXPECT_EQ(order, ka < kb ? -1 : 1) << test::utf8(a) << " against " << test::utf8(b);
                decided++;
            } else if (ra.n < 8) {
                EXPECT_EQ(order, 0) << test::utf8(a) << " against " << test::utf8(b);
            }
        }
    }
    EXPECT_GT(decided, 100);
}
