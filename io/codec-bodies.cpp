#include "io/codec-bodies.h"

#include "evaluator/native-bodies.h"

namespace kov::codec_bodies {

void install() {
    using namespace native_bodies;
    set(SLOT_LOAD_JSON, "load-json", "input", load_json);
    set(SLOT_TO_JSON, "to-json", "data pretty indent ascii", to_json);
}

}  // namespace kov::codec_bodies
