// Numbers from text: `to integer!`, `to float!`, `to percent!` and
// `to time!` of a string!, file!, url!, tag!, email! or ref! read the text
// from its head to its tail, through the conversion entries of number.h.
//
// Integers and floats go through the lexer's number readers, which take a
// little more than literals do ("-2147483648", apostrophes between digits,
// "," for the decimal point) and trim no white space. Percents and times
// are loaded as one value, as source text would be. Whatever does not give
// a number of the target raises script `bad-to-arg` with the target and
// the text.
#include "datatypes/immediate.h"
#include "datatypes/integer.h"
#include "datatypes/number.h"
#include "datatypes/string-actions.h"
#include "datatypes/string.h"
#include "evaluator/lexer.h"

namespace kov::string {

namespace {

int32_t to_integer(Cell* spec) {
    int error = 0;
    int32_t n = lexer::scan_integer(head_unit(spec), count_to_tail(spec), buffer(spec)->unit(), &error);
    if (error) number::fire_bad_to(TYPE_INTEGER, spec);
    return n;
}

// The double of a float!, percent! or time! made from the text.
double to_double(Cell* spec, uint32_t target) {
    if (target == TYPE_FLOAT) {
        int error = 0;
        double d = lexer::scan_float(head_unit(spec), count_to_tail(spec), buffer(spec)->unit(), &error);
        if (error) number::fire_bad_to(target, spec);
        return d;
    }
    Cell value;
    if (!immediate::scan_whole(spec, &value)) number::fire_bad_to(target, spec);
    uint32_t type = cell::type(&value);
    if (target == TYPE_PERCENT) {
        if (type == TYPE_FLOAT || type == TYPE_PERCENT) return cell::get_double(&value);
        if (type == TYPE_INTEGER) return integer::get(&value);
    } else if (target == TYPE_TIME && type == TYPE_TIME) {
        return cell::get_double(&value);
    }
    number::fire_bad_to(target, spec);
}

}  // namespace

void install_number_conversions() {
    for (uint32_t t : {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF}) {
        number::hooks().to_integer[t] = to_integer;
        number::hooks().to_double[t] = to_double;
    }
}

}  // namespace kov::string
