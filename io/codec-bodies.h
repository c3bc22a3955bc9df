// The native bodies of the JSON and CSV functions of the library
// (evaluator/native-bodies.h): `load-json`, `to-json`, `load-csv` and
// `to-csv`, each answering what its library source answers.
#pragma once

#include "runtime/cell.h"
#include "runtime/status.h"

namespace kov::codec_bodies {

// Fills their slots.
void install();

// The entries, one file each.
Status load_json(Cell* args, bool& declined);
Status to_json(Cell* args, bool& declined);
Status load_csv(Cell* args, bool& declined);
Status to_csv(Cell* args, bool& declined);

}  // namespace kov::codec_bodies
