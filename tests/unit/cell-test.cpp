/*
 * Checks on a cell's header and its three data words: changing the type, copying and clearing the
 * new-line flag must each leave the other bits alone.
 */
#include <gtest/gtest.h>

#include "runtime/cell.h"

using namespace kov;

TEST(Cell, SetTypeKeepsEveryFlagIncludingNewLine) {
    Cell c;
    cell::make(&c, TYPE_INTEGER, 1, 2, 3);
    // The flag 0x1000 rides along so that a set_type that rebuilt the header from the type would
    // fail here.
    c.header |= kNewLineFlag | 0x1000;
    cell::set_type(&c, TYPE_FLOAT);
    EXPECT_EQ(cell::type(&c), TYPE_FLOAT);
    EXPECT_TRUE(cell::new_line(&c));
    EXPECT_EQ(c.header & 0x1000, 0x1000u);
    EXPECT_EQ(c.data1, 1u);
}

TEST(Cell, CopyCarriesTheNewLineFlagAndCopyOntoItselfChangesNothing) {
    Cell a;
    cell::make(&a, TYPE_INTEGER, 7, 8, 9);
    a.header |= kNewLineFlag;
    Cell b;
    cell::copy(&a, &b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    Cell before = a;
    cell::copy(&a, &a);
    EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
}

TEST(Cell, DoublesLiveInWordsTwoAndThreeLowHalfFirst) {
    Cell c;
    cell::make(&c, TYPE_FLOAT);
    // Zero low bits and 3FF00000h high bits make swapped halves visible.
    cell::put_double(&c, 1.0);  // 0x3FF0000000000000
    EXPECT_EQ(c.data2, 0u);
    EXPECT_EQ(c.data3, 0x3FF00000u);
    EXPECT_EQ(cell::get_double(&c), 1.0);
}

TEST(Cell, ClearNewLineTouchesOnlyThatFlag) {
    Cell c;
    cell::make(&c, TYPE_WORD | 0x2000 | kNewLineFlag);
    cell::clear_new_line(&c);
    EXPECT_EQ(c.header, TYPE_WORD | 0x2000u);
}
