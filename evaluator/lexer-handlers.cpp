// The handlers of the 36 token states, in state order: a scanner (structural
// work or validation) and a loader (makes the value). A token without a
// scanner is validated by its loader called with load? false.
#include "evaluator/lexer-state.h"

namespace kov::lexer {

const HandlerPair kHandlers[kTokenStates] = {
    /* 66 end of input   */ {scan_end, nullptr},
    /* 67 error          */ {scan_error, nullptr},
    /* 68 [              */ {scan_block_open, nullptr},
    /* 69 ]              */ {scan_block_close, nullptr},
    /* 70 (              */ {scan_paren_open, nullptr},
    /* 71 )              */ {scan_paren_close, nullptr},
    /* 72 {              */ {scan_brace_open, nullptr},
    /* 73 } in a string  */ {scan_brace_close, nullptr},
    /* 74 #[             */ {scan_map_open, nullptr},
    /* 75 word and /     */ {scan_path_open, nullptr},
    /* 76 #( ... )       */ {scan_construct, nullptr},
    /* 77 comment        */ {scan_comment, nullptr},
    /* 78 comma          */ {scan_comma, nullptr},
    /* 79 quoted string  */ {scan_string, load_string},
    /* 80 word           */ {scan_word, load_word},
    /* 81 issue          */ {scan_issue, load_word},
    /* 82 integer        */ {nullptr, load_integer},
    /* 83 refinement     */ {nullptr, load_refinement},
    /* 84 char           */ {nullptr, load_char},
    /* 85 file           */ {nullptr, load_file},
    /* 86 binary         */ {nullptr, load_binary},
    /* 87 percent        */ {nullptr, load_percent},
    /* 88 float          */ {nullptr, load_float},
    /* 89 1.# float      */ {nullptr, load_special_float},
    /* 90 tuple          */ {nullptr, load_tuple},
    /* 91 date           */ {nullptr, load_date},
    /* 92 pair           */ {nullptr, load_pair},
    /* 93 point          */ {nullptr, load_point},
    /* 94 time           */ {nullptr, load_time},
    /* 95 money          */ {nullptr, load_money},
    /* 96 tag            */ {nullptr, load_tag},
    /* 97 url            */ {nullptr, load_url},
    /* 98 email          */ {nullptr, load_email_or_ref},
    /* 99 hex integer    */ {nullptr, load_hex_integer},
    /* 100 raw string    */ {nullptr, load_raw_string},
    /* 101 ref           */ {nullptr, load_email_or_ref},
};

}  // namespace kov::lexer
