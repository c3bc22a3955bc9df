/*
 * Registers the four JSON and CSV entries in their slots, each with its function's name and its
 * parameter names in one space-separated string.
 */
#include "io/codec-bodies.h"

#include "evaluator/native-bodies.h"

namespace kov::codec_bodies {

void install() {
    using namespace native_bodies;
    set(SLOT_LOAD_JSON, "load-json", "input", load_json);
    set(SLOT_TO_JSON, "to-json", "data pretty indent ascii", to_json);
    set(SLOT_LOAD_CSV, "load-csv", "data with delimiter header as-columns as-records flat trim quote qt-char", load_csv);
    set(SLOT_TO_CSV, "to-csv", "data with delimiter skip size quote qt-char", to_csv);
}

}  // namespace kov::codec_bodies
