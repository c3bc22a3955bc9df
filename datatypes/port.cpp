/*
 * Runs the actions of port! by handing them to the port's actor. An action lays the port and its
 * arguments on the stack as an ActorCall, and call_actor passes them on: to a function in a
 * registered native table when the actor is a handle, or to the function named after the action
 * when it is an object. Making a port copies the standard port object and takes the actor from the
 * scheme's entry in system/schemes. read and write are composed of open, insert, copy and close,
 * and a URL becomes a port through the language-level parser.
 */
#include "datatypes/port.h"

#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "evaluator/scan-value.h"
#include "evaluator/services.h"
#include "runtime/stack.h"
#include "evaluator/system-fields.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/error.h"

namespace kov::port {

namespace {

Cell field_word(const char* name) { return word::named(name); }

const Cell* field_of(const Cell* obj, const char* name) {
    Cell w = field_word(name);
    return object::select_field(obj, &w);
}

void set_field(const Cell* obj, const char* name, const Cell* value) {
    Cell w = field_word(name);
    // A name the object lacks gives a negative index, and the store is then skipped without an
    // error.
    int32_t i = object::field_index(obj, &w);
    if (i >= 0) *context::value_at(obj->data1, uint32_t(i)) = *value;
}

const Cell* actor_field(const Cell* port) { return field_of(port, "actor"); }

// The stacks as a call found them, put back when it ends by an error: the
// frames it left are dropped (their function contexts restored) and, when
// the error did not travel past the caller, the argument pointers return.
class StackScope {
public:
    // The number of exceptions in flight is noted, so the destructor can tell an error raised
    // inside the scope from one already under way when the scope began.
    StackScope()
        : top_(stack::g_args.top), arguments_(stack::g_args.arguments), depth_(stack::frame_depth()),
          exceptions_(std::uncaught_exceptions()) {}
    ~StackScope() {
        // After a normal end nothing is put back; the code that opened the scope has left the
        // stacks as it wants them.
        if (std::uncaught_exceptions() <= exceptions_) return;
        while (stack::frame_depth() > depth_) stack::revert_func();
        // A depth below the noted one means the caller's own frame is already gone. The saved
        // pointers belong to that frame and must not come back.
        if (stack::frame_depth() == depth_) {
            stack::g_args.arguments = arguments_;
            stack::g_args.top = top_;
        }
    }
    // A copy would put the stacks back a second time.
    StackScope(const StackScope&) = delete;
    StackScope& operator=(const StackScope&) = delete;

private:
    Cell* top_;
    Cell* arguments_;
    uint32_t depth_;
    int exceptions_;
};

// Runs a language function for the runtime: a function frame labelled with
// the word, the arguments, the locals of its /local part, and none for any
// further word it declares, so it never reads a stale cell; the answer goes
// to `result`. The function and its object are kept by the caller.
void run_function(const Cell* fn, Node object_context, const Cell* label, int kind, const Cell* args,
                  uint32_t count, Cell* result) {
    // Declared before the frame is opened, so that an error anywhere below also drops that frame.
    StackScope scope;
    // The frame has to be open before the arguments are pushed, since they are its first cells.
    stack::mark_func(label, 0);
    for (uint32_t i = 0; i < count; i++) stack::push(&args[i]);
    function::push_rest_of_frame(fn);
    interpreter::call_function(fn, object_context, label, kind);
    *result = *stack::result_slot();
    // The answer has been copied out by now, as the frame's cells are given up here. The top then
    // steps down by one more cell.
    stack::unwind();
    stack::g_args.top = stack::g_args.top - 1;
}

// The actor object's function named after the action runs with the actor's
// fields as its object context.
void call_actor_function(const Cell* actor_in, Action action, const Cell* args, uint32_t count, Cell* result) {
    // The pointer leads into the port's fields, which the function about to run may change, so the
    // cell is copied and the copy is rooted.
    Cell actor = *actor_in;
    Cell label = word::named(kActionNames[action]);
    Cell fn = *object::select_field(&actor, &label);
    // The actor has to hold a language function under that name; any other value means the action
    // is not supported.
    if (cell::type(&fn) != TYPE_FUNCTION) error::fire(err::access::no_port_action);
    gc::Roots roots;
    roots.add(&actor);
    roots.add(&fn);
    roots.add(&label);
    // The actor's context node, in word 1, becomes the function's object context.
    run_function(&fn, actor.data1, &label, interpreter::CALL_PORT, args, count, result);
}

[[noreturn]] void no_prototype(const char* path) {
    Cell text, place;
    string::load_c_text(path, uint32_t(std::strlen(path)), &text, 0);
    gc::Roots roots;
    // Scanning makes new values, so the text must be visible to the collector while it runs.
    roots.add(&text);
    // The path text is scanned into a value, so that the error carries a real path and not a
    // string.
    place = *lexer::scan_value(&text, cell::make(&place, TYPE_UNSET));
    error::fire(err::script::no_value, &place);
}

// A copy of the standard object there, or the error naming the path.
Cell* copy_standard(const char* name, const char* path, Cell* out) {
    const Cell* proto = system_fields::find_object({"standard", name});
    if (!proto) no_prototype(path);
    // Copied out of the system object before copy_into allocates.
    Cell source = *proto;
    return object::copy_into(&source, out, false, nullptr, false);
}

// The scheme object listed after the name in system/schemes, or null.
const Cell* find_scheme(Cell* name) {
    const Cell* schemes = system_fields::find({"schemes"});
    if (!schemes || cell::type(schemes) != TYPE_BLOCK) return nullptr;
    Cell list = *schemes;
    int32_t n = block::cell_count(&list);
    // Steps by one cell, so names are not expected at fixed places; stopping at n - 1 guarantees
    // that a match has a cell after it.
    for (int32_t i = 0; i + 1 < n; i++) {
        Cell* entry = block::cell_at(&list, list.data1 + uint32_t(i));
        if (actions::compare(entry, name, COMP_EQUAL)) {
            Cell* scheme = entry + 1;
            // The first match decides: if no object follows it, the answer is null even when the
            // name comes again later.
            return cell::type(scheme) == TYPE_OBJECT ? scheme : nullptr;
        }
    }
    return nullptr;
}

Cell* make_port(Cell*, Cell* spec_in, int) {
    Cell spec = *spec_in, spec_object, port, scheme_word;
    // These cells are given a valid type before they are rooted, as the collector may read them
    // before they are filled.
    cell::make(&spec_object, TYPE_NONE);
    cell::make(&port, TYPE_NONE);
    cell::make(&scheme_word, TYPE_NONE);
    gc::Roots roots;
    roots.add(&spec);
    roots.add(&spec_object);
    roots.add(&port);
    roots.add(&scheme_word);
    // Kept so that cells left by the calls below can be dropped.
    Cell* top = stack::g_args.top;

    if (cell::type(&spec) == TYPE_OBJECT) {
        // An object is used as it is, not copied, so the port's spec field shares its context with
        // the caller's object.
        spec_object = spec;
    } else {
        Cell parts;
        cell::make(&parts, TYPE_NONE);
        roots.add(&parts);
        // Any other spec, such as a block, is applied to a fresh copy of the url-parts object,
        // which leaves the standard one unchanged.
        copy_standard("url-parts", "system/standard/url-parts", &parts);
        // Words 2 and 3 are cleared, and the context's self cell is then rewritten to match the
        // changed cell.
        parts.data2 = 0;
        parts.data3 = 0;
        *context::self_cell(parts.data1) = parts;
        spec_object = *object::make(&parts, &spec, TYPE_OBJECT);
        stack::g_args.top = top;
    }
    // The scheme is found by position, not by name: the first field's value must be a word. The
    // count is tested first because an empty object has no first value.
    if (object::field_count(&spec_object) == 0 ||
        cell::type(object::values_head(&spec_object)) != TYPE_WORD)
        error::fire(err::access::no_scheme, &spec);
    scheme_word = *object::values_head(&spec_object);

    copy_standard("port", "system/standard/port", &port);
    // The object copy becomes a port by a new header and class id. The self cell is rewritten
    // after that, so that self inside the port is a port! too.
    port.header = TYPE_PORT;
    port.data2 = kPortClassId;
    port.data3 = 0;
    *context::self_cell(port.data1) = port;
    set_field(&port, "spec", &spec_object);
    set_field(&port, "scheme", &scheme_word);

    // Searched by the word just read from the spec; what counts is that an object follows that
    // name in the list.
    const Cell* scheme = find_scheme(&scheme_word);
    if (!scheme) error::fire(err::access::unknown_scheme, &spec);
    Cell actor = *field_of(scheme, "actor");
    // These are the two kinds of actor call_actor can dispatch on, so others are refused before
    // the port is handed out.
    if (cell::type(&actor) != TYPE_OBJECT && cell::type(&actor) != TYPE_HANDLE)
        error::fire(err::access::invalid_actor, &spec);
    set_field(&port, "actor", &actor);
    // Leftovers are dropped first, which makes the port the one cell this call adds to the stack.
    stack::g_args.top = top;
    return stack::push(&port);
}

using string::emit;

// A port met again inside its own fields is cut as `make port! [...]`.
int mold_port(Cell* port, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    if (cycles::detect(port, buffer, part, true)) return part;
    emit(buffer, "make port! [", part);
    // The fields are written one level deeper than the port itself.
    part = object::mold_fields(port, buffer, only, all, flat, part_arg, part, true, indent + 1, true);
    // The closing bracket is indented to the port's own level: at indent 2 it follows eight
    // spaces. At level 0, or when flat, none are written.
    if (!flat && indent > 0)
        for (int i = 0; i < indent; i++) emit(buffer, "    ", part);
    emit(buffer, "]", part);
    return part;
}

// The defaults. They are read at the time of each use, so an entry replaced through hooks()
// applies from the next call on.
Hooks g_hooks = {actor_field, call_actor_function, make_port, mold_port};

// A table's id is its position plus 1, so tables must stay in place once registered.
std::vector<std::array<ActorFunction, kNativeTableSize>> g_tables;

// The actor's argument list on the argument stack, held there (and so
// seen by the collector) while the actor runs, and dropped again when the
// call ends, also by an error.
class ActorCall {
public:
    // The port goes first and is argument 0 of whatever actor runs.
    explicit ActorCall(const Cell* port) { value(port); }
    ActorCall(const ActorCall&) = delete;
    ActorCall& operator=(const ActorCall&) = delete;

    void value(const Cell* v) {
        // The actor gets a pointer to the first cell and a count, so the values must lie side by
        // side: push nothing else on the argument stack until run.
        Cell* c = stack::push(v);
        if (count_++ == 0) first_ = c;
    }
    void flag(bool on) {
        Cell c;
        value(logic::make_at(&c, on));
    }
    void none() { value(none::value()); }
    // A refinement with an argument: its flag, then the argument or none.
    void refine(const Cell* argument) {
        flag(argument != nullptr);
        if (argument) value(argument);
        else none();
    }
    void refine_count(bool used, int n) {
        // The pair of cells is written even when the refinement is unused, so later arguments keep
        // their positions: a part of 3 gives true and 3, no part gives false and none.
        flag(used);
        if (!used) {
            none();
            return;
        }
        Cell c;
        cell::make(&c, TYPE_INTEGER, 0, uint32_t(n));
        value(&c);
    }
    // The actor's answer, in a cell the call holds until it ends.
    Cell run(Action action) {
        // Pushed after the arguments and not counted among them, so the answer has a cell the
        // collector can see while the actor works.
        Cell* result = stack::push(none::value());
        call_actor(first_, action, first_, count_, result);
        // Returned by value, because the slot is given up when the call ends.
        return *result;
    }

    ~ActorCall() {
        // On a normal end the arguments and the result slot are dropped here; on an error this is
        // skipped and scope_ does the work.
        if (std::uncaught_exceptions() <= exceptions_) stack::g_args.top = saved_top_;
    }

private:
    // Declared first: by an error, the scope puts the stacks back once the
    // rest of the call is gone.
    StackScope scope_;
    // Members are initialized before the constructor's body pushes the port, so this is the top
    // without the port.
    Cell* saved_top_ = stack::g_args.top;
    int exceptions_ = std::uncaught_exceptions();
    Cell* first_ = nullptr;
    uint32_t count_ = 0;
};

// Must run after the ActorCall has ended: its destructor resets the top and would drop the pushed
// answer. That is why the callers keep their call in an inner block.
Cell* answer(const Cell& result) { return stack::push(&result); }

// ---- Actions with the port alone, or one more argument -------------------------------

Cell run_simple(const Cell* port, Action action) {
    ActorCall call(port);
    return call.run(action);
}

template <Action A>
void stack_entry() {
    // For actions that take their arguments from the stack and leave the answer in the result
    // slot, not as a return value.
    Cell result = run_simple(stack::arg(0), A);
    *stack::result_slot() = result;
}

template <Action A>
void stack_entry_with_argument() {
    Cell result;
    {
        // The block ends the call, and so restores the top, before the result slot is written.
        ActorCall call(stack::arg(0));
        call.value(stack::arg(1));
        result = call.run(A);
    }
    *stack::result_slot() = result;
}

template <Action A>
Cell* typed_simple(Cell* port) {
    return answer(run_simple(port, A));
}

// ---- Series actions ---------------------------------------------------------------

void insert_like(Cell* port, Cell* value, int part, bool only, int dup, Action action) {
    // The list is port, value, part flag and count, only flag, dup flag and count. With part 3 and
    // no dup it reads: port, value, true, 3, false, false, none.
    ActorCall call(port);
    call.value(value);
    // A negative part means the refinement was not used; 0 is a real count and is passed on.
    call.refine_count(part >= 0, part);
    call.flag(only);
    // A dup of 1 is the same as none and is sent as unused.
    call.refine_count(dup > 1, dup);
    call.run(action);
}

void append(Cell* port, Cell* value, int part, bool only, int dup, bool is_append) {
    // The row uses this function for both append and insert, and the flag picks which action the
    // actor sees.
    insert_like(port, value, part, only, dup, is_append ? ACT_APPEND : ACT_INSERT);
}

void change(Cell* port, Cell* value, int part, bool only, int dup) {
    insert_like(port, value, part, only, dup, ACT_CHANGE);
}

void clear(Cell* port) { run_simple(port, ACT_CLEAR); }

Cell* copy(Cell* port, Cell* result, Cell* part, bool deep, Cell* types) {
    // Held outside the block so that the caller's cell is written after the call's stack cells are
    // gone.
    Cell answer_cell;
    {
        ActorCall call(port);
        call.refine(part);
        call.flag(deep);
        call.refine(types);
        answer_cell = call.run(ACT_COPY);
    }
    *result = answer_cell;
    return result;
}

void search_arguments(ActorCall& call, Cell* value, Cell* part, bool only, bool case_, bool same, bool any,
                      Cell* with, Cell* skip, bool last, bool reverse) {
    // The order is a contract with the actors and is shared by find and select. Cells added for
    // one of them must come after these, as find does with tail and match.
    call.value(value);
    call.refine(part);
    call.flag(only);
    call.flag(case_);
    call.flag(same);
    call.flag(any);
    call.refine(with);
    call.refine(skip);
    call.flag(last);
    call.flag(reverse);
}

Cell* find(Cell* port, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with, Cell* skip,
           bool last, bool reverse, bool tail, bool match) {
    Cell result;
    {
        ActorCall call(port);
        search_arguments(call, value, part, only, case_, same, any, with, skip, last, reverse);
        call.flag(tail);
        call.flag(match);
        result = call.run(ACT_FIND);
    }
    return answer(result);
}

Cell* select(Cell* port, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse) {
    Cell result;
    {
        ActorCall call(port);
        search_arguments(call, value, part, only, case_, same, any, with, skip, last, reverse);
        result = call.run(ACT_SELECT);
    }
    return answer(result);
}

int length(Cell* port) {
    Cell result = run_simple(port, ACT_LENGTH_Q);
    // An answer that is not an integer is reported as -1.
    return cell::type(&result) == TYPE_INTEGER ? integer::get(&result) : -1;
}

Cell* move(Cell* port, Cell* target, Cell* part) {
    Cell result;
    {
        ActorCall call(port);
        call.value(target);
        call.refine(part);
        result = call.run(ACT_MOVE);
    }
    return answer(result);
}

Cell* pick(Cell* port, int index, Cell* index_cell) {
    Cell number, result;
    // A caller with just a number gets a cell made from it; a given index cell is passed on
    // unchanged, whatever its type.
    if (!index_cell) index_cell = cell::make(&number, TYPE_INTEGER, 0, uint32_t(index));
    {
        ActorCall call(port);
        call.value(index_cell);
        result = call.run(ACT_PICK);
    }
    return answer(result);
}

void poke(Cell* port, int index, Cell* value, Cell* index_cell) {
    Cell number;
    // The same rule as in pick, so an actor receives the index in the same form from both.
    if (!index_cell) index_cell = cell::make(&number, TYPE_INTEGER, 0, uint32_t(index));
    ActorCall call(port);
    call.value(index_cell);
    call.value(value);
    call.run(ACT_POKE);
}

Cell* put(Cell* port, Cell* key, Cell* value, bool case_) {
    Cell result;
    {
        ActorCall call(port);
        call.value(key);
        call.value(value);
        call.flag(case_);
        result = call.run(ACT_PUT);
    }
    return answer(result);
}

// /key and /skip are not passed on.
void remove(Cell* port, Cell* part, Cell*) {
    // The answer is dropped, as it is for the other actions here that return nothing.
    ActorCall call(port);
    call.refine(part);
    call.run(ACT_REMOVE);
}

void reverse(Cell* port, Cell* part, Cell*) {
    // The skip argument is not passed on, so the actor sees the port and part alone.
    ActorCall call(port);
    call.refine(part);
    call.run(ACT_REVERSE);
}

Cell* sort(Cell* port, bool case_, Cell* skip, Cell* compare, Cell* part, bool all, bool reverse_, bool stable) {
    Cell result;
    {
        ActorCall call(port);
        // Refinements with an argument take two cells, so the actor's list is eleven long: the
        // port, case, skip, compare and part (two each), all, reverse and stable.
        call.flag(case_);
        call.refine(skip);
        call.refine(compare);
        call.refine(part);
        call.flag(all);
        call.flag(reverse_);
        call.flag(stable);
        result = call.run(ACT_SORT);
    }
    return answer(result);
}

void swap(Cell* port, Cell* other) {
    ActorCall call(port);
    call.value(other);
    call.run(ACT_SWAP);
}

Cell* take(Cell* port, Cell* part, bool deep, bool last) {
    Cell result;
    {
        ActorCall call(port);
        call.refine(part);
        call.flag(deep);
        call.flag(last);
        result = call.run(ACT_TAKE);
    }
    return answer(result);
}

void trim(Cell* port, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with) {
    // Flags go in the order of the parameters, with the two cells of the with refinement last.
    ActorCall call(port);
    call.flag(head);
    call.flag(tail);
    call.flag(auto_);
    call.flag(lines);
    call.flag(all);
    call.refine(with);
    call.run(ACT_TRIM);
}

void modify(Cell* port, Cell* field, Cell* value, bool case_) {
    ActorCall call(port);
    call.value(field);
    call.value(value);
    call.flag(case_);
    call.run(ACT_MODIFY);
}

Cell* rename(Cell* port, Cell* to) {
    Cell result;
    {
        ActorCall call(port);
        call.value(to);
        result = call.run(ACT_RENAME);
    }
    return answer(result);
}

// ---- Port actions --------------------------------------------------------------------

Cell run_open(Cell* port, bool new_, bool read, bool write, bool seek, Cell* allow) {
    // Shared by the open action, by read and write, and by port_of_url, so the actor sees one
    // argument order for all of them.
    ActorCall call(port);
    call.flag(new_);
    call.flag(read);
    call.flag(write);
    call.flag(seek);
    call.refine(allow);
    return call.run(ACT_OPEN);
}

Cell* open(Cell* port, bool new_, bool read, bool write, bool seek, Cell* allow) {
    return answer(run_open(port, new_, read, write, seek, allow));
}

Cell run_copy(Cell* port, Cell* part) {
    // Sends the same six cells as the copy action, with deep off and no types, so an actor needs
    // no special case for read and write.
    ActorCall call(port);
    call.refine(part);
    call.flag(false);
    call.refine(nullptr);
    return call.run(ACT_COPY);
}

// open, copy, close; copy's answer is the result, held on the stack while
// close runs. A failing step leaves through the error without closing.
Cell* read(Cell* port, Cell* part, Cell* seek, bool, bool, bool, Cell*) {
    // Pushed before the first step, so it lies below the cells the steps use and survives when
    // they drop theirs.
    Cell* result = stack::push(none::value());
    // Only the presence of seek is passed on, as a flag; its value does not reach the actor.
    run_open(port, false, false, false, seek != nullptr, nullptr);
    *result = run_copy(port, part);
    run_simple(port, ACT_CLOSE);
    return result;
}

// open for writing, insert the data, copy, close.
Cell* write(Cell* port, Cell* data, bool, bool, bool, bool, Cell* part, Cell* seek, Cell*, Cell*) {
    Cell* result = stack::push(none::value());
    run_open(port, false, false, true, seek != nullptr, nullptr);
    // An integer part limits the insertion as well. Any other kind gives -1, which inserts all the
    // data, and still goes to the copy below.
    bool counted = part && cell::type(part) == TYPE_INTEGER;
    // Inserted once and without the only flag.
    insert_like(port, data, counted ? integer::get(part) : -1, false, 1, ACT_INSERT);
    *result = run_copy(port, part);
    run_simple(port, ACT_CLOSE);
    return result;
}

Cell* make(Cell* proto, Cell* spec, int type) { return g_hooks.make(proto, spec, type); }

int mold(Cell* port, Cell* buffer, bool only, bool all, bool flat, Cell* part_arg, int part, int indent) {
    return g_hooks.mold(port, buffer, only, all, flat, part_arg, part, indent);
}

int form(Cell* port, Cell* buffer, Cell* part_arg, int part) {
    // The same text as mold with its options off and no indent.
    return g_hooks.mold(port, buffer, false, false, false, part_arg, part, 0);
}

// ---- URLs --------------------------------------------------------------------------

// A URL's port: the language-level URL parser makes the spec object, from
// which the port is made (and opened when asked).
Cell* port_of_url(Cell* url_in, bool new_, bool read, bool write, bool seek, Cell* allow, bool open) {
    Cell url = *url_in, parser, fn, label, answer;
    gc::Roots roots;
    // All are made none before they are rooted, so that the collector meets valid cells from the
    // start.
    for (Cell* c : {&parser, &fn, &label, &answer}) cell::make(c, TYPE_NONE);
    for (Cell* c : {&url, &parser, &fn, &label, &answer}) roots.add(c);
    parser = *context::global_value_any_case(symbol::from_c_text("url-parser"));
    label = word::named("parse-url");
    // The parser global may hold anything; fields are looked up in object types alone, and
    // otherwise none leads to the error below.
    fn = object::object_type(cell::type(&parser)) ? *object::select_field(&parser, &label) : *none::value();
    if (cell::type(&fn) != TYPE_FUNCTION) no_prototype("url-parser/parse-url");

    Cell* top = stack::g_args.top;
    Cell args[2];
    // The parser works on a copy, not on the caller's URL. The pushed none is the cell that copy
    // writes its result to.
    args[0] = *actions::get<ACT_COPY>(TYPE_URL)(&url, stack::push(none::value()), nullptr, false, nullptr);
    logic::make_at(&args[1], false);  // /throw-error
    // The copy is reachable from nowhere else until run_function pushes it. The logic cell refers
    // to nothing and needs no root.
    roots.add(&args[0]);
    run_function(&fn, parser.data1, &label, 0, args, 2, &answer);
    // Drops the cell pushed for the copy along with anything the parser run left.
    stack::g_args.top = top;
    // A parser that did not recognise the URL shows by an answer that is no object.
    if (cell::type(&answer) != TYPE_OBJECT) error::fire(err::script::invalid_arg, &url);

    Cell* port = make(nullptr, &answer, TYPE_PORT);
    if (open) {
        // make left the port in a stack slot that the reset below gives up, so it is copied and
        // rooted first, then pushed again as the one cell kept.
        Cell opened = *port;
        roots.add(&opened);
        stack::g_args.top = top;
        Cell* kept = stack::push(&opened);
        // The actor's answer to open is ignored; the caller gets the port itself.
        run_open(kept, new_, read, write, seek, allow);
        return kept;
    }
    return port;
}

}  // namespace

Hooks& hooks() { return g_hooks; }

uint32_t register_native_table(const ActorFunction (&table)[kNativeTableSize]) {
    // The entries are copied, so the caller's array need not outlive the call.
    std::array<ActorFunction, kNativeTableSize> entries;
    for (uint32_t i = 0; i < kNativeTableSize; i++) entries[i] = table[i];
    g_tables.push_back(entries);
    // The size after the push, so ids start at 1 and 0 matches no table. This is the number a
    // handle actor must carry in word 2.
    return uint32_t(g_tables.size());
}

void call_actor(const Cell* port, Action action, const Cell* args, uint32_t count, Cell* result) {
    // The actor is looked up for each call, so a change of the port's actor applies to the next
    // action.
    const Cell* actor = g_hooks.actor_of(port);
    switch (cell::type(actor)) {
        case TYPE_HANDLE: {
            uint32_t id = actor->data2;
            ActorFunction fn = nullptr;
            // Both the id and the action are checked before they index anything: id 1 with
            // kFirstPortAction reads entry 0 of table 0. What falls outside, like an empty entry,
            // ends as no_port_action.
            if (id >= 1 && id <= g_tables.size() && action >= kFirstPortAction && action <= ACT_WRITE)
                fn = g_tables[id - 1][action - kFirstPortAction];
            if (!fn) error::fire(err::access::no_port_action);
            fn(args, count, result);
            return;
        }
        case TYPE_OBJECT: g_hooks.call_object_actor(actor, action, args, count, result); return;
        // An actor of another type can turn up here because the field can change after make_port
        // checked it.
        default: error::fire(err::access::invalid_port);
    }
}

void init() {
    // URLs reach ports through these services: reading or writing one first needs to_port, then
    // the same read and write as the row below.
    url::services().to_port = port_of_url;
    url::services().port_read = read;
    url::services().port_write = write;
    datatype::register_type(TYPE_PORT, TYPE_OBJECT, "port!",
                            ActionRow::empty()
                                .inherit(ACT_REFLECT)
                                .inherit(ACT_EVAL_PATH)
                                .inherit(ACT_COMPARE)
                                .set<ACT_MAKE>(make)
                                .set<ACT_FORM>(form)
                                .set<ACT_MOLD>(mold)
                                .set<ACT_APPEND>(append)
                                .set<ACT_AT>(stack_entry_with_argument<ACT_AT>)
                                .set<ACT_BACK>(stack_entry<ACT_BACK>)
                                .set<ACT_CHANGE>(change)
                                .set<ACT_CLEAR>(clear)
                                .set<ACT_COPY>(copy)
                                .set<ACT_FIND>(find)
                                .set<ACT_HEAD>(stack_entry<ACT_HEAD>)
                                .set<ACT_HEAD_Q>(stack_entry<ACT_HEAD_Q>)
                                .set<ACT_INDEX_Q>(stack_entry<ACT_INDEX_Q>)
                                .set<ACT_INSERT>(append)
                                .set<ACT_LENGTH_Q>(length)
                                .set<ACT_MOVE>(move)
                                .set<ACT_NEXT>(stack_entry<ACT_NEXT>)
                                .set<ACT_PICK>(pick)
                                .set<ACT_POKE>(poke)
                                .set<ACT_PUT>(put)
                                .set<ACT_REMOVE>(remove)
                                .set<ACT_REVERSE>(reverse)
                                .set<ACT_SELECT>(select)
                                .set<ACT_SORT>(sort)
                                .set<ACT_SKIP>(stack_entry_with_argument<ACT_SKIP>)
                                .set<ACT_SWAP>(swap)
                                .set<ACT_TAIL>(stack_entry<ACT_TAIL>)
                                .set<ACT_TAIL_Q>(stack_entry<ACT_TAIL_Q>)
                                .set<ACT_TAKE>(take)
                                .set<ACT_TRIM>(trim)
                                .set<ACT_CREATE>(typed_simple<ACT_CREATE>)
                                .set<ACT_CLOSE>(typed_simple<ACT_CLOSE>)
                                .set<ACT_DELETE>(typed_simple<ACT_DELETE>)
                                .set<ACT_MODIFY>(modify)
                                .set<ACT_OPEN>(open)
                                .set<ACT_QUERY>(typed_simple<ACT_QUERY>)
                                .set<ACT_READ>(read)
                                .set<ACT_RENAME>(rename)
                                .set<ACT_UPDATE>(typed_simple<ACT_UPDATE>)
                                .set<ACT_WRITE>(write));
}

}  // namespace kov::port
