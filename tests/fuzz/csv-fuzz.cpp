// Feeds load-csv with the bytes after the first as text, with refinements
// the first byte picks (one bit each: /header, /as-columns, /as-records,
// /flat, /trim, /with ";", /with "::" and /quote #"'"), and the codec's
// decode with all the bytes as a binary. Answered errors and raised
// language errors are outcomes.
#include "codec-fuzz.h"

namespace {

const char kCode[] = R"KOV(
	fuzz-ok: true
	if all [fuzz-text not empty? fuzz-text] [
		flags: to integer! first fuzz-text
		path: to path! [load-csv]
		args: copy []
		foreach [bit ref arg] [
			1 header #(none) 2 as-columns #(none) 4 as-records #(none) 8 flat #(none)
			16 trim #(none) 32 with ";" 64 with "::" 128 quote #"'"
		][
			if all [0 <> (flags and bit) not find path ref] [
				append path ref
				if arg [append args arg]
			]
		]
		try [do compose [(path) next fuzz-text (args)]]
	]
	try [system/codecs/csv/decode fuzz-bytes]
)KOV";

}  // namespace

KOV_CODEC_FUZZ_TARGET(kCode)
