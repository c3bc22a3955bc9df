// What the Kovbin writer and reader share: the prefix, the header bits of
// the normal layout, the lead bytes of the compact layout, the kinds of
// records, and the level guard both sides count their nesting with.
#pragma once

#include <cstdint>

#include "datatypes/series.h"
#include "evaluator/native-stack.h"
#include "io/kovbin.h"
#include "runtime/cell.h"

namespace kov::kovbin::format {

constexpr uint8_t kMagic[6] = {'K', 'O', 'V', 'B', 'I', 'N'};
constexpr uint8_t kVersion = 2;
constexpr uint8_t kBootVersion = 1;  // the boot data the build writes

enum Flag : uint8_t { FLAG_COMPACT = 1, FLAG_COMPRESSED = 2, FLAG_SYMBOLS = 4 };

// ---- Normal layout: bits of a record's header word -----------------------------

constexpr uint32_t kUnitShift = 8;         // unit or element size; tuple size
constexpr uint32_t kOpSourceShift = 16;    // op!: the source's type
constexpr uint32_t kReferenceBit = 1u << 19;
constexpr uint32_t kNegativeBit = 1u << 22;    // money!
constexpr uint32_t kComplementBit = 1u << 23;  // bitset!
constexpr uint32_t kHandlersBit = 1u << 24;    // object!
constexpr uint32_t kGlobalBit = 1u << 25;      // words; a set record in boot data
constexpr uint32_t kKindShift = 26;            // context record: bits 26-27
constexpr uint32_t kSelfBit = 1u << 28;
constexpr uint32_t kStackBit = 1u << 29;
constexpr uint32_t kValuesBit = 1u << 30;
constexpr uint32_t kNewLineBit = 1u << 31;
constexpr uint32_t kBareReference = 255;

// ---- Compact layout ---------------------------------------------------------------

constexpr uint8_t kFlagF = 0x40;         // the type's flag in a type byte
constexpr uint8_t kIdEscape = 63;        // the id follows as a varint
constexpr uint8_t kSmallInteger = 0x80;  // 0x80-0xBF: integers 0-63
constexpr uint8_t kNewLine = 0xC0;
constexpr uint8_t kTypedReference = 0xC1;
constexpr uint8_t kTrue = 0xC2;
constexpr uint8_t kFalse = 0xC3;
constexpr uint8_t kSetRecord = 0xC4;
constexpr uint8_t kFullReference = 0xFF;
// Context flags byte.
constexpr uint8_t kContextStack = 4, kContextSelf = 8, kContextValues = 16;
constexpr uint32_t kMaxPathDepth = 65536;

inline uint32_t zigzag(int32_t n) { return (uint32_t(n) << 1) ^ uint32_t(n >> 31); }
inline int32_t unzigzag(uint32_t z) { return int32_t((z >> 1) ^ (0u - (z & 1))); }

// ---- Kinds of records --------------------------------------------------------------

// Types the format never holds: reading one raises `no-codec`.
inline bool never_written(uint32_t t) {
    return t == TYPE_ROUTINE || t == TYPE_EVENT || t == TYPE_HANDLE || t == TYPE_TRIPLE || t == TYPE_PORT;
}
inline bool any_word(uint32_t t) { return t >= TYPE_WORD && t <= TYPE_REFINEMENT; }
inline bool block_like(uint32_t t) { return series::is_block_like(t) && t != TYPE_HASH; }
inline bool text_like(uint32_t t) { return series::is_text(t); }

// ---- Levels --------------------------------------------------------------------------

// The tests' hook, called at every level (null outside those tests). Read
// inline: the reader enters a level per record, tens of thousands at boot.
extern LevelHook g_level_hook;
inline LevelHook level_hook() { return g_level_hook; }

// One level of nesting, entered before a record's contents are read or
// written: checks the native stack and the shared limit (`over` raises the
// side's own error), and calls the test hook.
class Level {
public:
    template <typename Over>
    Level(uint32_t& depth, Over over) : depth_(depth) {
        if (depth_ >= kMaxDepth) over();
        native_stack::check();
        if (LevelHook hook = level_hook()) [[unlikely]] hook();
        ++depth_;
    }
    ~Level() { --depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

private:
    uint32_t& depth_;
};

}  // namespace kov::kovbin::format
