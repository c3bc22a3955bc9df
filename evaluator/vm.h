// Compiled bodies as instruction lists (docs/architecture/compiled-bodies.md).
//
// A block position entered a second time compiles into a List: a linear
// array of instructions run by one dispatch loop (vm-run.cpp), with a
// table of levels, the constructs the walker would be inside at each
// instruction (a block, a paren, a set-word, a call, an operator, a
// condition). Values sit on the argument stack exactly where the walker's
// would; the frames, code stack entries and bookkeeping cells the walker
// would hold are not written while the list runs. The frame and code
// stacks keep their true heights, with gaps where those records belong;
// anything that reads below the top (the doors: errors, exits, stack
// reports, the collector, `near`) calls `fill` first, which writes them
// from each running activation's present instruction. Whatever a list
// cannot do as the walker would, it hands to the walker at the cell the
// walker would be at (vm-exits.cpp).
//
// The invariant every instruction keeps: before anything that may run
// other code, raise or collect, the activation's `pc` names the
// instruction, its `filled` flag is cleared, and the stacks' tops are the
// walker's for that instruction's level (set_tops).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "evaluator/interpreter-internal.h"
#include "runtime/cell.h"
#include "runtime/status.h"

namespace kov::interpreter::vm {

// On with the fast paths on, unless KOV_NO_COMPILED_BODIES is set (any
// value but empty or "0"): then the walker runs every block, so a run can
// be compared with the walker alone. Read at start-up.
extern bool g_enabled;
// Lists made, and activations that ran (tests read them).
extern uint64_t g_lists_made;
extern uint64_t g_runs;

// ---- Instructions ---------------------------------------------------------------
//
// Each kind: its operands, its guard (what it checks before acting; a
// failed guard hands the expression at `cell` to the walker), what it
// does. `k` is the instruction's constant cell, `x`/`y` its integers.
#define VM_KINDS(X)                                                                                   \
    /* a statement starts: the stack back to its level's base (x), a safepoint, y cells skipped */                       \
    X(STATEMENT)                                                                                      \
    /* push k */                                                                                      \
    X(LITERAL)                                                                                        \
    /* x cells skipped (a set-word's cell, written with the frames) */                               \
    X(SKIP)                                                                                           \
    /* push a word's value: global x, local x, or k looked up; guard: a value pushed as it is */   \
    X(WORD_GLOBAL)                                                                                    \
    X(WORD_LOCAL)                                                                                     \
    X(WORD_OTHER)                                                                                     \
    /* push k's value, unset! too */                                                                 \
    X(GET_WORD)                                                                                       \
    /* the value on top set into global x / local x; guard: not unset! (the walker raises) */        \
    X(SET_GLOBAL)                                                                                     \
    X(SET_LOCAL)                                                                                      \
    /* the set of k2 the general look-up finds: in place (a running function's word, an object's   \
       field with no change handler told) as the walker's, else the walker's set */                 \
    X(SET_OTHER)                                                                                      \
    /* an operator k named by the word at `cell` (where: a8 global/local/other), the operand its   \
       number at hand: the literal y-indexed constant or the word after; guard: the word's value   \
       is still k, the left operand a number, the operand at hand a number; when it fails, the     \
       walker's infix loop from `cell`, and on at instruction z when it ended where compiled */     \
    X(OP_AT_HAND)                                                                                     \
    /* an operator whose operand is evaluated: guard as above; its frame stands for the operand */   \
    X(OP_BEGIN)                                                                                       \
    /* the operand pushed: the operator computed under its frame */                                  \
    X(OP_END)                                                                                         \
    /* the word at `cell`, after an expression: guard: its value is no operator */                   \
    X(WORD_AFTER)                                                                                     \
    /* jump to x */                                                                                   \
    X(JUMP)                                                                                           \
    /* the condition of if / unless / either (a8: the slot; a case's condition as either's), in the   \
       cell after y from base (for if/unless/either their callee's cell): to x when the branch after  \
       is not taken (none pushed for if/unless); a branch starts at z from base */                    \
    X(BRANCH)                                                                                         \
    /* a branch's value on top becomes the control call's, at its callee's cell (y from base) */     \
    X(BRANCH_END)                                                                                     \
    /* a call of k named by the word at `cell`: guard: the word's value is still k */               \
    X(CALL_BEGIN)                                                                                     \
    /* argument y of the call whose callee is at x from base: checked against its typeset */        \
    X(ARG_CHECK)                                                                                      \
    /* a native's, action's or routine's entry on its arguments under its frame */                   \
    X(CALL_NATIVE)                                                                                    \
    /* an interpreted function's body, by its own list when it has one */                            \
    X(CALL_FUNCTION)                                                                                  \
    /* any other function (a library one, a traced one): the walker's run of it */                   \
    X(CALL_GENERAL)                                                                                   \
    /* a path call: the path k3's head word names k (x: its index, read by `where`), its other     \
       words refinements resolved when compiled; guard: the word's value is still k; the path's    \
       cell and the callee's pushed (written with the frames), y the call level; a miss is the     \
       walker's step at `cell` with flags a8, expected to end at `end`, the list going on at z */   \
    X(PATH_CALL)                                                                                      \
    /* a method call: the path k3's fields reach a function at its last element k2, found by the  \
       chain of fields (chains[z]); guard: the function is k, or one the call's instructions run   \
       alike (plain leading arguments, as many, the same cells after them), its element still    \
       named k2; the callee's cell written (the list's copy of it for the frames), the path's one  \
       skipped; a miss as PATH_CALL's, the list going on at x */                                   \
    X(METHOD_CALL)                                                                                    \
    /* a method's body, its callee the cell METHOD_CALL wrote: as CALL_FUNCTION */                   \
    X(CALL_METHOD)                                                                                    \
    /* a path call's function cells after its leading arguments pushed (the pattern x | y << 32) */ \
    X(UNFILLED)                                                                                       \
    /* a function's refinement at digest position x taken: its cell set true */                     \
    X(REFINEMENT)                                                                                     \
    /* a function's refinement argument on top moved into its cell, digest position x */            \
    X(ARG_INTO)                                                                                       \
    /* a method's path k3 still x elements long; else the walker takes the new ones as refinements \
       and finishes the call */                                                                     \
    X(PATH_END)                                                                                       \
    /* a native's, action's or routine's entry on its arguments under its frame, its refinement    \
       integers refinement_sets[z] */                                                               \
    X(CALL_REFINED)                                                                                   \
    /* a path call's value moved down to its path's cell */                                         \
    X(PATH_CALL_END)                                                                                  \
    /* the value on top is the activation's answer: to the end (return; exit pushes unset!) */      \
    X(RETURN)                                                                                         \
    X(EXIT)                                                                                           \
    /* a loop native's arguments pushed (a8: its slot, y: its loop level): its working cells and   \
       state; to x when no pass runs (its value none!, or the native run by the walker) */           \
    X(LOOP_BEGIN)                                                                                     \
    /* a pass starts, the stack at w (loop, repeat, foreach: the next item, the word set; forall:   \
       its word's items looked at before the safepoint): to x when none is left */                  \
    X(LOOP_PASS)                                                                                      \
    /* a while condition's value, into the loop frame's cell w: to x when it is not truthy */       \
    X(LOOP_TEST)                                                                                      \
    /* a while body's value kept at w, then to x, the next pass */                                    \
    X(LOOP_NEXT)                                                                                      \
    /* a forall pass done (its loop level y): the body's value the loop frame's, the word's series \
       (global or local z) one item on and to x, the next pass; guard: the word still names a block \
       of the same node (else the native's rest) */                                                \
    X(FORALL_NEXT)                                                                                    \
    /* the passes are done: the last pass's value (unset! for while) is the call's (forall's word  \
       given back its first position) */                                                           \
    X(LOOP_END)                                                                                       \
    /* after a break: the value break left (unset! for while) is the call's */                        \
    X(LOOP_BROKEN)                                                                                    \
    /* a block site of the action k named by the word at `cell` (pick by integer, length?, index?,  \
       head?, tail?, next, back, head, tail: a8 its series op, 0 for pick): the series operand k3   \
       (a block literal or a word at index y), pick's index in consts[z]; guard: the word's value   \
       is still k, and the word after the operands (consts[w - 1], when w is not 0) no operator;   \
       the answer pushed with no frame when the series is a block not past its tail and the index  \
       is in it, else the action's general call */                                                  \
    X(SITE)                                                                                           \
    /* a call of the library function k (first, second) whose native body picks a block's value   \
       z places from its position (z 0: empty?, whose native body answers whether a block is at its \
       tail), named by the word at `cell`, its operand k3 (a block literal or a word at index y);   \
       guard: the word's value is still k, the word after as SITE's; the value (none past the tail; \
       empty? of a block past it is the walker's) pushed with no frame when the operand is a block, \
       else the walker's step at `cell` with flags a8, expected to end at `end` */                  \
    X(PICK_AT)                                                                                        \
    /* reduce, all, any or case (a8: its slot) of the literal block k, its callee's cell at y:     \
       its expressions are code of this list (an each level); reduce's new block of z cells made   \
       above the block. When its block has handed over (its call level's hand_overs), the block is \
       pushed and the native's call at x serves */                                                  \
    X(EACH_BEGIN)                                                                                     \
    /* an expression's value taken as the native takes it (the callee's cell at y): added to     \
       reduce's block; all's falsy (none) or any's truthy value the call's, then to x */            \
    X(EACH_TAKE)                                                                                      \
    /* the expressions done: reduce's block, all's last value (none when z is 0), any's or case's none, \
       the call's value at y; then to x, past the native's call */                                 \
    X(EACH_END)                                                                                       \
    /* a single-type predicate's call on the value on top, its callee's cell at y from base (the  \
       callee guarded by CALL_BEGIN): whether the value's type id is z, with no frame */            \
    X(TYPE_TEST)                                                                                      \
    /* break and continue of the loop at level y, their word's value still the native k */           \
    X(BREAK)                                                                                          \
    X(CONTINUE)                                                                                       \
    /* a path of words read through objects (k): the field's value by the chain of fields found   \
       last (chains[z], checked against every context and index on the way); a miss, a method or  \
       another head is the walker's step at `cell` with flags a8, expected to end at `end` */        \
    X(PATH)                                                                                           \
    /* a path of a word and one to three integers or get-words (k): the value picked through     \
       blocks, or a map's entry for one key, as the walker's block site picks it (path_picks); \
       anything else is the walker's step at `cell` with flags a8, expected to end at `end` */       \
    X(BLOCK_PATH)                                                                                     \
    /* a BLOCK_PATH of a word read from the global values or the function's cells (x) and an      \
       integer y, its path watched: a block's or hash!'s value at y pushed with no frame, as the   \
       block site picks it; anything else BLOCK_PATH's */                                           \
    X(BLOCK_PICK)                                                                                     \
    /* a set-path's value on top under its frame: stored by the chain of fields found last       \
       (chains[z]) when it holds and the field's object has no change handler, else the walker's  \
       set; a path through blocks (a8 1), or a map's new key, by the general path's set under    \
       its frame written above the gap */                                                          \
    X(SET_PATH)                                                                                       \
    /* the walker's step at `cell` with flags a8, expected to end at `end` */                        \
    X(WALK)                                                                                           \
    /* pairs made one step (fused after compiling; the second instruction stays as it was, and the  \
       first runs as its own kind when the pair's guard fails): a WORD_LOCAL or WORD_GLOBAL and the \
       OP_AT_HAND after it, when the value is an integer the operator computes inline (a8: what    \
       takes the answer, a PairAfter) */                                                            \
    X(WORD_OP)                                                                                        \
    /* ... a WORD_LOCAL or WORD_GLOBAL and the OP_BEGIN after it, when the value is a number the    \
       operator takes */                                                                             \
    X(WORD_OP_BEGIN)                                                                                  \
    /* ... an OP_AT_HAND or an OP_END and the SET_GLOBAL or SET_LOCAL after it, when the operator   \
       computes inline (its integer or logic! answer is never unset!) */                              \
    X(OP_SET)                                                                                         \
    X(OP_END_SET)                                                                                     \
    /* ... an OP_AT_HAND or an OP_END and the LOOP_TEST or BRANCH after it, reached by a jump of     \
       its own when the operator computes inline */                                                  \
    X(OP_TEST)                                                                                        \
    X(OP_END_TEST)                                                                                    \
    /* a SITE made one step with what it reads (its action's word and its series word each global  \
       or local; pick's index an integer literal or such a word; no word after it): a navigation   \
       word or length? of a block, or pick of a block by an integer in it, pushed with no frame;    \
       anything else SITE's */                                                                      \
    X(SITE_OP)                                                                                        \
    X(SITE_PICK)                                                                                      \
    /* the list's end */                                                                              \
    X(END)

enum Kind : uint8_t {
#define VM_KIND_ENUM(name) K_##name,
    VM_KINDS(VM_KIND_ENUM)
#undef VM_KIND_ENUM
        K_COUNT
};

// Instruction flags.
enum : uint8_t {
    I_NO_INFIX = 1,    // its expression is evaluated with no infix after it (an operand)
    I_RUNS_CODE = 2,   // may run other code: the block is checked and tracing looked at after it
    I_IN_BODY = 4,     // a call whose callee's body runs: its function frame carries the body flag
    I_INFIX_DONE = 8,  // its expression took the operators after it already (a walker step)
    I_PLAIN = 16,      // an argument check of a parameter that takes any value
    I_LITERAL2 = 32,   // an operator's operand at hand is the literal k3 (else the word k3)
    I_LEAN = 64,       // a call the walker makes the lean way (counted as one)
    I_REPASS = 128,    // a loop's pass start at its body's end: to x, the body, when a pass is left
};

// What takes the answer of a WORD_OP's operator (its a8), known when the
// pair is made: the operator's cell (its OP_AT_HAND), the branch after an
// OP_TEST, the set after an OP_SET, the while test after an OP_TEST.
enum PairAfter : uint8_t { AFTER_NOTHING, AFTER_BRANCH, AFTER_SET, AFTER_LOOP_TEST };

// Where a word's value is read: the global context's values by index, the
// running function's own cells (the list's context), or the general look-up.
enum Where : uint8_t { W_GLOBAL, W_LOCAL, W_OTHER };

// How the walker takes over at an instruction (vm-exits.cpp).
enum Resume : uint8_t {
    R_STEP,   // its expression not begun: the walker's step at `cell`
    R_INFIX,  // the infix loop at `cell`, the left operand on top (an operator, the word after)
    R_LEVEL,  // its level's rest, its part's value on top and the cursor at `end`
    R_AFTER,  // its expression done (value on top): the infix loop at `end` unless done, then its level's rest
};

constexpr uint32_t kUnknownEnd = 0xFFFFFFFFu;

struct Instr {
    // Its kind's label in the dispatch loop, set when the list is made: a
    // step jumps through it with no look-up in the table of labels.
    const void* label = nullptr;
    uint8_t kind;
    uint8_t flags = 0;
    uint8_t a8 = 0;          // a small operand (an operator's code, a slot, step flags)
    uint8_t where = W_OTHER; // where the word k2 is read
    uint8_t where2 = W_OTHER;// where an operator's operand word is read
    uint8_t where3 = W_OTHER;// where a site's index word is read
    uint8_t resume = R_STEP; // how the walker takes over when its guard fails
    // A walker step of it ended elsewhere than compiled: later ones fill
    // the gaps first, as the walker goes on from there anyway (vm-exits.cpp).
    mutable bool ends_elsewhere = false;
    uint16_t level;          // the innermost level it runs in
    uint16_t part = 0;       // which part of that level it computes (an argument's index)
    uint32_t cell;           // where the walker resumes its expression
    uint32_t end;            // the cell after its expression, as compiled
    uint32_t start;          // the statement start of its innermost code level
    uint32_t x = 0, y = 0, z = 0;
    uint32_t w = 0;          // a cell offset from the activation's base read from its levels (see finish)
    // A loop's pass start: its loop call's callee cell (cells from the
    // activation's base) and its state's first word in the activation's
    // dyn, read from its levels when the list is made (see finish).
    uint32_t loop_slot = 0;
    uint32_t loop_state = 0;
    NativeEntry entry = nullptr;
    Cell k{};                // the constant: a literal, a callee, an op!
    Cell k2{};               // the word it reads (a callee's, an operator's)
    Cell k3{};               // an operator's operand at hand: a number literal, or a word (at index y)
};

// ---- Levels ---------------------------------------------------------------------

struct List;

enum class LevelKind : uint8_t {
    root,       // the block the activation runs (the list's own)
    branch,     // a branch block run inline: a block frame and a code entry (inside a control level, or a
                // case's call level with its block cell below the frame)
    paren,      // a paren run inline: a frame's room and a code entry
    set_word,   // a set-word's frame, its word at the base
    set_path,   // a set-path's frame, its value at the base (the path is k)
    call,       // a call: its callee's cell, then its frame and arguments
    control,    // if / unless / either: callee, frame, condition, blocks
    op,         // an operator whose operand is evaluated: its frame over the left operand
    loop,       // a loop run inline: its loop frame (the native's is the call level around it)
    pass,       // a loop's body block, its frame kept between passes (loop, repeat, foreach)
    kept,       // a while's condition or body block, its value handed to the loop frame
    path_call,  // a path call: its path's cell at the slot, the call level inside it
    each,       // the block of reduce, all, any or case: a code entry under the native's frame (the call level
                // around it), one expression at a time
};

// The part of a loop's call level its loop level stands for (and of a
// reduce, all or any call its each level): the native's own work, its
// arguments all taken.
constexpr uint16_t kLoopPart = 0x100;
// The part of a control call (if, unless, either) past its blocks, which a
// word after the last one follows: part 0 is its condition, 1 its branch.
constexpr uint16_t kControlFetched = 2;

constexpr uint16_t kNoLevel = 0xFFFF;

struct Level {
    LevelKind kind;
    uint16_t parent = kNoLevel;
    uint16_t part = 0;        // its part in the parent
    uint16_t frames = 0;      // frame records of the activation up to and with this level
    uint16_t parens = 0;      // parens of the activation up to and with this level
    uint16_t codes = 0;       // code entries of the activation up to and with this level
    uint32_t base = 0;        // cells from the activation's base: its frame's arguments (its values for blocks)
    uint32_t slot = 0;        // a call's callee cell, a set-word's word cell (cells from base)
    uint32_t cell = 0;        // where the construct starts in its block
    uint32_t header = 0;      // its frame's header (symbol, kind), 0 for none
    Node word_ctx = 0;        // its frame's word context
    Node fn_ctx = 0;          // a function frame's context
    uint16_t dyn = 0;         // the dynamic cell of a function frame's saved position
    uint16_t cursor = 0;      // a code level's cursor in the activation
    uint32_t outer_start = 0; // a nested code level: the statement start of the code level around it
    uint16_t frame_level = 0; // the innermost level at or around it with a frame (itself when it has one)
    uint16_t code_level = 0;  // the innermost code level at or around it
    uint32_t end = 0;         // the cell after the construct (a nested code level's: where the code around it goes on)
    Cell k{};                 // callee / set-word / op!
    Cell name{};              // the word naming its frame
    Cell blocks[2]{};         // a control call's block cells
    // Cells the walker pushes that the list leaves to the frames' writing:
    // each from the part of the level on where it stands.
    struct Kept {
        uint32_t offset;      // from the activation's base
        uint16_t from_part;
        Cell value;
    };
    std::vector<Kept> kept;
    uint16_t loop_level = kNoLevel;  // the innermost loop level at or around it
    uint8_t loop_kind = 0;           // a loop level's native slot (loop, repeat, foreach, while, forall)
    uint32_t again_at = 0;           // a loop level's pass start after a continue
    uint32_t broken_at = 0;          // its instruction after a break
    bool in_condition = false;       // a level inside a while condition
    Node node = 0;            // a code level's block
    uint32_t index = 0, type = 0;
    CallPlan plan{};          // a call's plan when compiled
    uint32_t blocks_count = 0;
    bool no_infix = false;    // a construct evaluated as an operand: no operator after it
    uint64_t epoch = 0;       // a call's plan holds for this node epoch
    // A function call's context record, read at the layout epoch beside it
    // (the record moves only with a collection).
    Cell* record = nullptr;
    uint64_t record_epoch = 0;
    // A function call's body block (its payload's body cell never changes).
    Node body_node = 0;
    uint32_t body_index = 0;
    bool body_block = false;
    // A path call's level: the refinements its path names, in the path's
    // order, and the element that names the callee (a method's field).
    struct Refinement {
        uint16_t element;   // its element in the path
        uint16_t position;  // its digest position; its arguments follow
        uint16_t args;
        uint16_t ordinal;
        uint32_t bit;       // the walker's duplicate check's bit
        int32_t offset;     // a native's: its first argument's place from the arguments base
    };
    std::vector<Refinement> refinements;
    uint16_t name_element = 0;
    // A method's call level: its callee is the one found at each call, its
    // cell written on the stack then and its frame's word context kept in
    // dyn[dyn + 1]; `pattern` the cells after its leading arguments.
    bool found_callee = false;
    uint64_t pattern = 0;
    // The last other digest found to run alike, at the node epoch beside it.
    Node alike = 0;
    uint64_t alike_epoch = 0;
    // A reduce, all, any or case call's: the hand-overs inside its block so far;
    // from kEachHandOvers on, the native's own call runs it.
    uint32_t hand_overs = 0;
    // Its list found last, and the count of lists taken out of the table
    // then; the frames from the activation's floor (its own and its
    // parens included) and the cells from the call's top that list needs.
    List* body_list = nullptr;
    uint64_t body_seen = 0;
    uint32_t body_frames = 0;
    uint32_t body_cells = 0;
};

constexpr uint32_t kEachHandOvers = 2;

// ---- The list -------------------------------------------------------------------

// A watched block found changed with the code epoch unchanged: a fatal
// runtime error (the checking build looks for it).
[[noreturn]] void missed_write();

struct List {
    Node node;
    uint32_t index;
    uint32_t type;
    uint32_t count;               // the block's cells when compiled
    uint32_t stop = 0;            // a list of one statement: the cell after it (the walker goes on there)
    std::vector<Cell> cells;      // [index, count) then
    struct Watched {              // the nested blocks it compiled inline, and their copies
        Node node;
        uint32_t index;
        uint32_t count;
        std::vector<Cell> cells;
    };
    std::vector<Watched> nested;
    std::vector<Instr> code;
    std::vector<Level> levels;
    std::vector<Cell> consts;     // cells instructions name besides their own
    std::vector<FieldChain> chains;  // the field chains of its PATH instructions
    // The refinement integers of its CALL_REFINED instructions.
    std::vector<std::array<int32_t, kRefinementIntegers>> refinement_sets;
    Node ctx = 0;                 // the function context its local words read, or 0
    uint32_t locals_limit = 0;
    uint32_t max_frames = 0;      // the deepest level's frames and parens
    uint32_t max_cells = 0;       // the most cells above the base at once
    uint32_t cursors = 0;         // code levels besides the root
    uint32_t dyns = 0;
    uint32_t call_entry = 0;      // where a compiled call starts it (past a first statement's start)
    uint64_t verified = 0;        // g_code_epoch when its blocks were last found equal
    bool stale = false;
    bool evicted = false;
    uint32_t running = 0;

    bool same_cells() const;
    bool valid() {
        if (stale) [[unlikely]] return false;
#ifdef KOV_GC_STRESS
        // The checking build compares the cells every time: a write to a
        // watched block that did not count would run a stale list.
        if (verified == memory::detail::g_code_epoch && !same_cells()) missed_write();
#endif
        return verified == memory::detail::g_code_epoch || compare();
    }
    bool compare();
};

// Methods reached by paths whose head held nothing when their block was
// compiled (a local set further on to an object made at each call): the
// list read such a path as a field (PATH), and the walker took the method's
// call and the rest of the block. The method found is kept for the path, and
// the block's next compile calls it as a method (METHOD_CALL, guarded as any
// method call: a function found there that does not run alike is the
// walker's step). A few are kept, in root cells, so that what they hold
// stays alive; a path whose entry was taken by another is read as a field
// again.
void note_method_reached(const Cell& path, const Cell& method);
const Cell* method_reached(const Cell& path);

// Makes the list of the block at the cursor (of its first statement alone
// when `one`); null when nothing compiles worth running.
std::unique_ptr<List> compile(const Cursor& at, bool one = false);
// A list's instructions and levels on stderr (KOV_VM_DUMP=1 shows each
// list as it is made).
void dump(const List& l);

// ---- Activations ----------------------------------------------------------------

constexpr uint32_t kMaxCursors = 32;
constexpr uint32_t kMaxDyns = 16;

struct Activation {
    List* list;
    Activation* outer;          // the one below, or null
    const Instr* pc = nullptr;  // the instruction in progress
    Cell* base;                 // the root level's base
    Cell* entry_arguments;      // the arguments base the walker had when the activation started
    uint32_t floor;             // frame records below its levels
    uint32_t paren_floor;
    uintptr_t* code_floor;      // code stack top below its levels
    // Its running values (g_running while it runs): the context its local
    // words read, their cells' room, the cells.
    Cell* locals;
    Node ctx;
    uint32_t limit;
    // These five are written by whatever starts the activation (a compiled
    // call sets each to its own, the others clear them), not by default:
    // a call would store each twice.
    Cursor* root;               // walker-entered: the block's own cursor (a real entry); else null
    Cell* call_slot;            // call-entered: the callee's cell in the caller
    uint32_t saved_position;    // call-entered: its context's stack position before the call
    Cell* record;               // call-entered: its context's record, at
    uint64_t record_epoch;      // this layout epoch
    bool filled = false;
    bool framed = false;        // its function frame is the walker's (run_body) or its own (run_lean_call)
    // The level the walker was finishing (finish) when a status came out,
    // kNoLevel while the list runs: a break or continue is the inline loop's
    // around that level, not around the instruction, since the walker ran
    // the rest of every level inside it (loops included).
    uint16_t finishing = kNoLevel;
    // Runtime-called (run_lean_call): its function frame, the record just
    // below its floor, is left to the doors like its levels' (named by this
    // word, the caller's arguments base at this index; its context's
    // position before the call is saved_position). Null for the others.
    const Cell* frame_word = nullptr;
    uint32_t caller_arguments;  // these two read only when frame_word is set
    bool frame_body;            // that frame's body flag: its body is running
    uint32_t dyn[kMaxDyns];
    // The cursors of its code levels, made when they are written (fill):
    // an activation starts without touching them.
    alignas(Cursor) unsigned char cursor_space[kMaxCursors * sizeof(Cursor)];
    Cursor* cursor(uint32_t i) { return reinterpret_cast<Cursor*>(cursor_space) + i; }
};

extern Activation* g_top;

// Writes the frames, code entries and bookkeeping cells of every running
// activation not written since it last moved (the doors call it).
void fill_all();
inline void door() {
    if (g_top && !g_top->filled) [[unlikely]] fill_all();
}

// The block at the cursor (on the code stack, its frame marked) by its
// list when it has one and may run: untraced, outside compiled mode, with
// the fast paths on. Answers false having done nothing when the walker
// must run it. The value is left at the top as run_statements leaves it,
// and the cursor where the list stopped: the block's end, or the cell
// after a list of one statement, where the walker goes on.
bool run_block(Cursor& at, Status& status);
// The statement at the cursor, which the walker is about to start (the
// block's frame on top, its value so far popped), by a list of that one
// statement made now if there is none: a loop that lists run inline, met
// in code entered once (a script's top level, a function called once),
// runs compiled from its first pass, with the values words have then.
// As run_block answers.
bool run_rest(Cursor& at, Status& status);
// Whether the cell is a word naming a loop that lists run inline.
bool starts_loop(const Cell* c);
// The body of an interpreted function the walker runs (its function frame
// on top with the body flag, its cells pushed, its context the running
// one) by the body's list when it has one already and may run: its block
// frame and code entry are left to the doors, as a compiled call's are.
// Answers false having done nothing when the walker must run it (the
// walker's run counts the entries that make the list). The value is left
// in the function frame's result slot, as the walker's run leaves it.
bool run_body(const Cell* body, Status& status);
// A block a native evaluates for its value as eval_block(block, false)
// runs it (a parse action), by the block's list when it has one already
// and may run: untraced, outside compiled mode, with the fast paths on.
// Its block frame and code entry are left to the doors, as a body's are.
// Answers false having done nothing when the walker must run it (the
// walker's run counts the entries that make the list); else the value is
// pushed and the frames are as the walker's run leaves them.
bool run_block_value(const Cell* block, Status& status);
// A runtime call of a lean function (function_call's, a sort's comparator)
// whose body has a list that may run: the callee, its leading arguments
// and its other cells (the unfilled pattern) pushed, the safepoint passed
// and the list run, with the function frame the general call would push
// left to the doors as a compiled call's is. Answers false having done
// nothing when the list cannot run it (none yet, another context's, no
// room); else the value is left above the callee's cell, the frame
// dropped when the status is STATUS_OK and written in place otherwise, as
// the general call leaves it.
bool run_lean_call(const Cell* callee, const Cell* given, uint32_t leading, uint64_t unfilled, const Cell* word,
                   Status& status);

// Reads the switch and empties the table (start-up).
void init();

}  // namespace kov::interpreter::vm

namespace kov::interpreter::vm::detail {

// Between the dispatch loop and the exits (vm-run.cpp, vm-exits.cpp).

// The list's run in the activation, which the caller has set up.
Status run(Activation& a);
// The dispatch loop's label of an instruction kind (Instr::label).
const void* label_of(uint8_t kind);

// The stacks' tops as the walker's are at level L with the argument top
// at sp: frame, paren and code heights, the arguments base.
void set_tops(Activation& a, const Level& L, Cell* sp);
// Writes the activation's frames, code entries and bookkeeping cells for
// its present instruction.
void fill(Activation& a);

// The walker takes over at the instruction and runs the rest of the
// activation's block (see Resume); the value is left as the block's. A
// status that comes out of the walker is answered as it is (the loop
// takes `return` and `exit` of a compiled call: `ended`).
Status hand_over(Activation& a, const Instr* ip, Cell* sp, Resume how);
// The walker's step of a WALK instruction: true in `on` when it ended
// where compiled and the list goes on (sp then past its value); else the
// walker has run the rest of the block.
Status walk(Activation& a, const Instr* ip, Cell*& sp, bool& on);
// A PATH instruction's miss: the walker's step at its cell, as walk, with
// the operators after it taken by the walker when it ended elsewhere.
Status path_by_walker(Activation& a, const Instr* ip, Cell*& sp, bool& on);
// An operator whose guard failed: the walker's infix loop from its word,
// the left operand on top; true in `on` when the loop ended where the
// chain was compiled to end and the list goes on at instruction z (sp then
// past the value), else the walker has run the rest of the block.
Status infix_by_walker(Activation& a, const Instr* ip, Cell*& sp, bool& on);
// A call of any other function with its leading arguments pushed: the
// general call, with the call's own frame written above the gap.
Status call_out(Activation& a, const Instr* ip, const Level& L, Cell*& sp);
// A call handed whole to the walker with its leading arguments pushed.
Status call_by_walker(Activation& a, const Instr* ip, const Level& L, Cell*& sp);
// A block site whose operands are no block and index at hand: the action's
// general call by the walker from its operands.
Status site_by_walker(Activation& a, const Instr* ip, Cell*& sp);
// A compiled function's body run by the walker, its call's cells pushed.
Status body_by_walker(Activation& a, const Instr* ip, const Level& L, Cell*& sp);
// A method's path that grew while its arguments ran (PATH_END): the walker
// takes the new elements as refinements, runs the call and the rest.
Status path_rest_by_walker(Activation& a, const Instr* ip, Cell* sp);
// The walker's set of a set-path with its value on top under its frame.
Status set_path_by_walker(Activation& a, const Instr* ip, Cell*& sp);
// The same for a path through blocks or into a map: the general path's
// set, its frame pushed above the gap as the walker pushes it (a set of a
// block's cell or a map's entry neither runs code nor reads the stacks but
// through the doors); the walker's set for any other path.
Status set_blocks_path(Activation& a, const Instr* ip, Cell*& sp);
// The general set of a set-word with its value on top.
Status set_by_walker(Activation& a, const Instr* ip, Cell*& sp);
// An operator computed by its action under its frame (the left operand
// at left, the right one pushed above it when `right` is null, else the
// number at hand): false when the type has no such action.
bool operator_by_action(Activation& a, const Instr* ip, Cell* left, const Cell* right);
// The errors an instruction raises itself, with the stacks the walker's.
[[noreturn]] void argument_error(Activation& a, const Instr* ip, Cell* sp);
[[noreturn]] void condition_error(Activation& a, const Instr* ip, Cell* sp);
// `break` or `continue` out of a while's condition, which the native
// raises as its error, with the stacks as the exit left them.
[[noreturn]] void while_condition_error(Activation& a, const Level& loop);

// A list's end for the activation that ran it.
void release(List* list);

// A runtime-called activation's function frame written as the general
// call's (its body running, or not once an exception left it).
inline void write_call_frame(const Activation& a, bool body) {
    const Cell* w = a.frame_word;
    uint32_t header = (w->data2 & 0xFFFFFF) | (stack::FRAME_FUNCTION << 24) | (body ? stack::kFrameBodyFlag : 0);
    stack::g_frames.bottom[a.floor - 1] = stack::Frame{header, a.caller_arguments, w->data1, a.ctx, a.saved_position};
}

// A status an activation's call-out answered: `return` or `exit` landing
// on a compiled call's function frame end the call there, as the walker's
// body run takes them (the frame dropped, its value the call's); anything
// else goes on out.
inline Status ended(Activation& a, Status s) {
    if (a.call_slot && (s == STATUS_RETURN || s == STATUS_EXIT)) {
        if (a.framed) return STATUS_OK;  // the walker's frame stays, its value in place
        stack::unwind();
        *(a.call_slot + 1) = *(stack::g_args.top - 1);
        return STATUS_OK;
    }
    return s;
}

}  // namespace kov::interpreter::vm::detail
