// Feeds load-json with the bytes as text and the JSON codec's decode with
// them as a binary. For every value loaded, load-json of its to-json must
// give it back (a value holding a float that is not finite excepted: it is
// written as null).
#include "codec-fuzz.h"

namespace {

const char kCode[] = R"KOV(
	fuzz-ok: true
	foreach input reduce [fuzz-text fuzz-bytes] [
		if input [
			v: try [either string? input [load-json input] [system/codecs/json/decode input]]
			unless error? :v [
				m: mold/all :v
				unless any [find m "#INF" find m "#NaN"] [
					foreach writer [[to-json :v] [to-json/ascii :v] [to-json/pretty :v "  "]] [
						w: try [load-json do writer]
						unless all [not error? :w  m == mold/all :w] [fuzz-ok: false]
					]
				]
			]
		]
	]
)KOV";

}  // namespace

KOV_CODEC_FUZZ_TARGET(kCode)
