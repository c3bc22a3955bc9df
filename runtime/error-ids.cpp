/*
 * Holds the id names of the error catalog in tables indexed by category number and then by id
 * position, beside a table of category names and one of id counts. The category picks the row and
 * the id index picks the name, so the order of the strings has to match the ErrorId constants in
 * the header. Nothing here checks that match at compile time: a name moved in one place alone
 * would pair an error with the wrong name and still build.
 */
#include "runtime/error-ids.h"

namespace kov {

namespace {
const char* const ids_throw[] = {"break", "return", "throw", "continue", "while-cond", nullptr};
const char* const ids_note[] = {"no-load", nullptr};
const char* const ids_syntax[] = {"invalid", "missing", "no-header", "no-ks-header", "bad-header", "malconstruct", "bad-char", nullptr};
// New ids belong at the end, before the null. One inserted in the middle would push the later
// names away from their constants: past-end stands at position 39 here, as err::script::past_end
// says.
const char* const ids_script[] = {"no-value", "need-value", "not-defined", "not-in-context", "no-arg", "expect-arg", "expect-val", "expect-type", "cannot-use", "invalid-arg", "invalid-type", "invalid-type-spec", "invalid-key-type", "invalid-op", "no-op-arg", "bad-op-spec", "invalid-data", "invalid-part", "not-same-type", "not-same-class", "not-related", "bad-func-def", "bad-func-arg", "bad-func-extern", "no-refine", "bad-refines", "bad-refine", "dup-refine", "word-first", "empty-path", "unset-path", "invalid-path", "invalid-path-set", "invalid-path-get", "bad-path-type", "bad-path-type2", "bad-path-set", "bad-field-set", "dup-vars", "past-end", "missing-arg", "out-of-range", "invalid-chars", "invalid-compare", "wrong-type", "invalid-refine-arg", "type-limit", "size-limit", "no-return", "throw-usage", "locked-word", "protected", "bad-bad", "bad-make-arg", "bad-to-arg", "invalid-months", "invalid-spec-field", "missing-spec-field", "move-bad", "too-long", "invalid-char", "bad-loop-series", "wrong-denom", "bad-denom", "invalid-obj-evt", "parse-rule", "parse-end", "parse-invalid-ref", "parse-block", "parse-unsupported", "parse-infinite", "parse-stack", "parse-keep", "parse-into-bad", "parse-into-type", "draw-invalid", "draw-infinite", "invalid-data-facet", "face-type", "not-window", "bad-window", "not-linked", "not-event-type", "invalid-facet-type", "vid-invalid-syntax", "rtd-invalid-syntax", "rtd-no-match", "react-bad-func", "react-not-enough", "react-no-match", "react-bad-obj", "react-gctx", "lib-invalid-arg", "kb-invalid-record", nullptr};
const char* const ids_math[] = {"zero-divide", "overflow", "positive", nullptr};
const char* const ids_access[] = {"cannot-open", "cannot-close", "invalid-utf8", "not-open", "no-connect", "no-scheme", "unknown-scheme", "invalid-spec", "invalid-port", "invalid-actor", "no-port-action", "no-create", "no-codec", "bad-media", "invalid-cmd", nullptr};
// Holds just the terminator, so the row of an empty category is still a valid pointer and a walk
// up to null stops at once.
const char* const ids_reserved1[] = {nullptr};
const char* const ids_reserved2[] = {nullptr};
const char* const ids_user[] = {"message", nullptr};
const char* const ids_internal[] = {"bad-path", "not-here", "no-memory", "wrong-mem", "stack-overflow", "limit-hit", "too-deep", "no-cycle", "feature-na", "not-done", "invalid-error", "routines", "kov-system", "deprecated", nullptr};
}  // namespace

const char* const kErrorCategoryNames[kErrorCategoryCount] = {"throw", "note", "syntax", "script", "math", "access", "reserved1", "reserved2", "user", "internal"};
const char* const* const kErrorIdNames[kErrorCategoryCount] = {ids_throw, ids_note, ids_syntax, ids_script, ids_math, ids_access, ids_reserved1, ids_reserved2, ids_user, ids_internal};
// The terminating nulls are not counted: ids_throw has six elements and the count 5. These numbers
// are written by hand and must change together with their lists.
const int kErrorIdCounts[kErrorCategoryCount] = {5, 1, 7, 94, 3, 15, 0, 0, 1, 14};

}  // namespace kov
