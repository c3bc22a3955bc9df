// Error categories and ids of the error catalog.
//
// A language error is named by its category and by the position of its id in
// that category: the numeric code of an error is category x 100 + id index.
// The catalog's texts (runtime/error-catalog.h) are data; these constants are
// how runtime code names an entry without looking it up by text.
#pragma once

#include <cstdint>

namespace kov {

// The numeric value matters twice: it is the hundreds part of an error's code and the row in the
// name and count tables of error-ids.cpp. One byte is enough, and it keeps ErrorId at two bytes.
enum class ErrorCategory : uint8_t {
    // The values follow the order of this list from 0, so script is 3, math is 4 and internal is
    // 9. A category inserted in the middle would renumber those after it and change their codes.
    // The underscore in throw_ is there because throw is a C++ keyword.
    throw_ = 0, note, syntax, script, math, access, reserved1, reserved2, user, internal
};
// An enum does not know its own length, so this must be raised by hand along with the list above:
// internal is 9, hence 10. It sizes the three category tables; if it grew without new entries
// there, their last rows would be null or zero.
constexpr int kErrorCategoryCount = 10;

// A plain pair that is built at compile time and passed by value. A zero-initialised ErrorId is
// not an empty one: it equals err::throw_::break_, so it cannot stand for "no error".
struct ErrorId {
    ErrorCategory category;
    // The byte could hold up to 255, but code() leaves room for 0 to 99 only. An index of 100 in
    // script would give 400, the code of math zero_divide.
    uint8_t index;  // id position in its category, from 0 (catalog field index - 2)
    // The cast is needed because a scoped enum does not convert to int by itself. For past_end in
    // script this gives 3 * 100 + 39 = 339. Dividing a code by 100 gives back the category, and
    // the remainder gives the index, as long as the index stays below 100.
    constexpr int code() const { return int(category) * 100 + index; }
    // Compares both fields, so ids with the same index in different categories stay distinct.
    constexpr bool operator==(const ErrorId&) const = default;
};

namespace err {

namespace throw_ {
// This one has code 0, so a test of code() against zero does not tell whether an error is present.
// Where an id is a C++ keyword, as break, return, throw and continue are, the constant takes a
// trailing underscore that the catalog name lacks.
constexpr ErrorId break_{ErrorCategory::throw_, 0};
constexpr ErrorId return_{ErrorCategory::throw_, 1};
// The constant has the name of its namespace, so from outside it is written err::throw_::throw_.
constexpr ErrorId throw_{ErrorCategory::throw_, 2};
constexpr ErrorId continue_{ErrorCategory::throw_, 3};
constexpr ErrorId while_cond{ErrorCategory::throw_, 4};
}  // namespace throw_

namespace note {
// The sole note id, with code 100.
constexpr ErrorId no_load{ErrorCategory::note, 0};
}  // namespace note

namespace syntax {
// Codes of this category run from 200 to 206. An index must equal the position of the name in
// ids_syntax, and a hyphen in the name becomes an underscore here.
constexpr ErrorId invalid{ErrorCategory::syntax, 0};
constexpr ErrorId missing{ErrorCategory::syntax, 1};
constexpr ErrorId no_header{ErrorCategory::syntax, 2};
constexpr ErrorId no_ks_header{ErrorCategory::syntax, 3};
constexpr ErrorId bad_header{ErrorCategory::syntax, 4};
constexpr ErrorId malconstruct{ErrorCategory::syntax, 5};
constexpr ErrorId bad_char{ErrorCategory::syntax, 6};
}  // namespace syntax

namespace script {
// The largest category, with codes from 300 to 393. Its indexes have no gaps, and a new id takes
// the next number after the last one.
constexpr ErrorId no_value{ErrorCategory::script, 0};
constexpr ErrorId need_value{ErrorCategory::script, 1};
constexpr ErrorId not_defined{ErrorCategory::script, 2};
constexpr ErrorId not_in_context{ErrorCategory::script, 3};
constexpr ErrorId no_arg{ErrorCategory::script, 4};
constexpr ErrorId expect_arg{ErrorCategory::script, 5};
constexpr ErrorId expect_val{ErrorCategory::script, 6};
constexpr ErrorId expect_type{ErrorCategory::script, 7};
constexpr ErrorId cannot_use{ErrorCategory::script, 8};
constexpr ErrorId invalid_arg{ErrorCategory::script, 9};
constexpr ErrorId invalid_type{ErrorCategory::script, 10};
constexpr ErrorId invalid_type_spec{ErrorCategory::script, 11};
constexpr ErrorId invalid_key_type{ErrorCategory::script, 12};
constexpr ErrorId invalid_op{ErrorCategory::script, 13};
constexpr ErrorId no_op_arg{ErrorCategory::script, 14};
constexpr ErrorId bad_op_spec{ErrorCategory::script, 15};
constexpr ErrorId invalid_data{ErrorCategory::script, 16};
constexpr ErrorId invalid_part{ErrorCategory::script, 17};
constexpr ErrorId not_same_type{ErrorCategory::script, 18};
constexpr ErrorId not_same_class{ErrorCategory::script, 19};
constexpr ErrorId not_related{ErrorCategory::script, 20};
constexpr ErrorId bad_func_def{ErrorCategory::script, 21};
constexpr ErrorId bad_func_arg{ErrorCategory::script, 22};
constexpr ErrorId bad_func_extern{ErrorCategory::script, 23};
constexpr ErrorId no_refine{ErrorCategory::script, 24};
// Easily confused with the next id: the plural is 325 and the singular 326.
constexpr ErrorId bad_refines{ErrorCategory::script, 25};
constexpr ErrorId bad_refine{ErrorCategory::script, 26};
constexpr ErrorId dup_refine{ErrorCategory::script, 27};
constexpr ErrorId word_first{ErrorCategory::script, 28};
constexpr ErrorId empty_path{ErrorCategory::script, 29};
constexpr ErrorId unset_path{ErrorCategory::script, 30};
constexpr ErrorId invalid_path{ErrorCategory::script, 31};
constexpr ErrorId invalid_path_set{ErrorCategory::script, 32};
constexpr ErrorId invalid_path_get{ErrorCategory::script, 33};
constexpr ErrorId bad_path_type{ErrorCategory::script, 34};
constexpr ErrorId bad_path_type2{ErrorCategory::script, 35};
constexpr ErrorId bad_path_set{ErrorCategory::script, 36};
constexpr ErrorId bad_field_set{ErrorCategory::script, 37};
constexpr ErrorId dup_vars{ErrorCategory::script, 38};
constexpr ErrorId past_end{ErrorCategory::script, 39};
constexpr ErrorId missing_arg{ErrorCategory::script, 40};
constexpr ErrorId out_of_range{ErrorCategory::script, 41};
// The plural form, code 342. The singular invalid_char is a separate id further down, with code
// 360.
constexpr ErrorId invalid_chars{ErrorCategory::script, 42};
constexpr ErrorId invalid_compare{ErrorCategory::script, 43};
constexpr ErrorId wrong_type{ErrorCategory::script, 44};
constexpr ErrorId invalid_refine_arg{ErrorCategory::script, 45};
constexpr ErrorId type_limit{ErrorCategory::script, 46};
constexpr ErrorId size_limit{ErrorCategory::script, 47};
constexpr ErrorId no_return{ErrorCategory::script, 48};
constexpr ErrorId throw_usage{ErrorCategory::script, 49};
constexpr ErrorId locked_word{ErrorCategory::script, 50};
// The underscore avoids the C++ keyword; the name in the table is plain "protected".
constexpr ErrorId protected_{ErrorCategory::script, 51};
constexpr ErrorId bad_bad{ErrorCategory::script, 52};
constexpr ErrorId bad_make_arg{ErrorCategory::script, 53};
constexpr ErrorId bad_to_arg{ErrorCategory::script, 54};
constexpr ErrorId invalid_months{ErrorCategory::script, 55};
constexpr ErrorId invalid_spec_field{ErrorCategory::script, 56};
constexpr ErrorId missing_spec_field{ErrorCategory::script, 57};
constexpr ErrorId move_bad{ErrorCategory::script, 58};
constexpr ErrorId too_long{ErrorCategory::script, 59};
constexpr ErrorId invalid_char{ErrorCategory::script, 60};
constexpr ErrorId bad_loop_series{ErrorCategory::script, 61};
constexpr ErrorId wrong_denom{ErrorCategory::script, 62};
constexpr ErrorId bad_denom{ErrorCategory::script, 63};
constexpr ErrorId invalid_obj_evt{ErrorCategory::script, 64};
// The parse ids fill positions 65 to 74 without a break, so their codes are 365 to 374.
constexpr ErrorId parse_rule{ErrorCategory::script, 65};
constexpr ErrorId parse_end{ErrorCategory::script, 66};
constexpr ErrorId parse_invalid_ref{ErrorCategory::script, 67};
constexpr ErrorId parse_block{ErrorCategory::script, 68};
constexpr ErrorId parse_unsupported{ErrorCategory::script, 69};
constexpr ErrorId parse_infinite{ErrorCategory::script, 70};
constexpr ErrorId parse_stack{ErrorCategory::script, 71};
constexpr ErrorId parse_keep{ErrorCategory::script, 72};
constexpr ErrorId parse_into_bad{ErrorCategory::script, 73};
constexpr ErrorId parse_into_type{ErrorCategory::script, 74};
constexpr ErrorId draw_invalid{ErrorCategory::script, 75};
constexpr ErrorId draw_infinite{ErrorCategory::script, 76};
constexpr ErrorId invalid_data_facet{ErrorCategory::script, 77};
constexpr ErrorId face_type{ErrorCategory::script, 78};
constexpr ErrorId not_window{ErrorCategory::script, 79};
constexpr ErrorId bad_window{ErrorCategory::script, 80};
constexpr ErrorId not_linked{ErrorCategory::script, 81};
constexpr ErrorId not_event_type{ErrorCategory::script, 82};
constexpr ErrorId invalid_facet_type{ErrorCategory::script, 83};
constexpr ErrorId vid_invalid_syntax{ErrorCategory::script, 84};
constexpr ErrorId rtd_invalid_syntax{ErrorCategory::script, 85};
constexpr ErrorId rtd_no_match{ErrorCategory::script, 86};
constexpr ErrorId react_bad_func{ErrorCategory::script, 87};
constexpr ErrorId react_not_enough{ErrorCategory::script, 88};
constexpr ErrorId react_no_match{ErrorCategory::script, 89};
constexpr ErrorId react_bad_obj{ErrorCategory::script, 90};
constexpr ErrorId react_gctx{ErrorCategory::script, 91};
constexpr ErrorId lib_invalid_arg{ErrorCategory::script, 92};
// The last script id, code 393. Positions 94 to 99 are still free before the codes would run into
// those of math.
constexpr ErrorId kb_invalid_record{ErrorCategory::script, 93};
}  // namespace script

namespace math {
// Code 400, the first one after the script range.
constexpr ErrorId zero_divide{ErrorCategory::math, 0};
constexpr ErrorId overflow{ErrorCategory::math, 1};
constexpr ErrorId positive{ErrorCategory::math, 2};
}  // namespace math

namespace access {
// Codes of this category run from 500 to 514. The two reserved categories that follow own 600 to
// 799 and define no ids, which keeps user at 800 and internal at 900.
constexpr ErrorId cannot_open{ErrorCategory::access, 0};
constexpr ErrorId cannot_close{ErrorCategory::access, 1};
constexpr ErrorId invalid_utf8{ErrorCategory::access, 2};
constexpr ErrorId not_open{ErrorCategory::access, 3};
constexpr ErrorId no_connect{ErrorCategory::access, 4};
constexpr ErrorId no_scheme{ErrorCategory::access, 5};
constexpr ErrorId unknown_scheme{ErrorCategory::access, 6};
constexpr ErrorId invalid_spec{ErrorCategory::access, 7};
constexpr ErrorId invalid_port{ErrorCategory::access, 8};
constexpr ErrorId invalid_actor{ErrorCategory::access, 9};
constexpr ErrorId no_port_action{ErrorCategory::access, 10};
constexpr ErrorId no_create{ErrorCategory::access, 11};
constexpr ErrorId no_codec{ErrorCategory::access, 12};
constexpr ErrorId bad_media{ErrorCategory::access, 13};
constexpr ErrorId invalid_cmd{ErrorCategory::access, 14};
}  // namespace access

namespace reserved1 {
}  // namespace reserved1

namespace reserved2 {
}  // namespace reserved2

namespace user {
// The sole user id, code 800.
constexpr ErrorId message{ErrorCategory::user, 0};
}  // namespace user

namespace internal {
// An id about the runtime itself, like others in this group; codes here run from 900 to 913.
constexpr ErrorId bad_path{ErrorCategory::internal, 0};
constexpr ErrorId not_here{ErrorCategory::internal, 1};
// Code 902. The hash tables also raise it when a requested bucket count exceeds their limit, so it
// can appear without an allocation having failed.
constexpr ErrorId no_memory{ErrorCategory::internal, 2};
constexpr ErrorId wrong_mem{ErrorCategory::internal, 3};
constexpr ErrorId stack_overflow{ErrorCategory::internal, 4};
constexpr ErrorId limit_hit{ErrorCategory::internal, 5};
constexpr ErrorId too_deep{ErrorCategory::internal, 6};
constexpr ErrorId no_cycle{ErrorCategory::internal, 7};
constexpr ErrorId feature_na{ErrorCategory::internal, 8};
constexpr ErrorId not_done{ErrorCategory::internal, 9};
constexpr ErrorId invalid_error{ErrorCategory::internal, 10};
constexpr ErrorId routines{ErrorCategory::internal, 11};
constexpr ErrorId kov_system{ErrorCategory::internal, 12};
// The last internal id, code 913. As internal is the last category, this is also the highest code
// defined here.
constexpr ErrorId deprecated{ErrorCategory::internal, 13};
}  // namespace internal

}  // namespace err

}  // namespace kov
