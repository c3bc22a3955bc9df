# Two set-up commands for a fresh Debian machine:
#   make run   installs what the build needs, builds build/kov and starts it
#   make test  installs what the build needs, builds both configurations and runs every test,
#              then every fuzz target for a fixed number of inputs
# `make` alone builds build/kov.

BUILD       := build
CHECK_BUILD := build-check
CMAKE_FLAGS := -G Ninja

# The checking build: clang with AddressSanitizer, UndefinedBehaviorSanitizer,
# the collector in stress mode and libFuzzer's coverage, so that one build
# runs the checking tests and links the fuzz targets (the benchmarks are
# the release build's). A checking build
# configured otherwise (an older one, made with g++) is made anew.
CHECK_CONFIG := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_GC_STRESS=ON -DKOV_FUZZ=ON -DKOV_BENCH=OFF

.PHONY: all kov deps run test test-release check-build test-check test-fuzz fuzz bench bench-instructions bench-loader \
	differential bodies-differential reference clean

all: kov

kov:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov

deps:
	./scripts/install-deps

# The reference pages: the build makes them from the system in
# $(BUILD)/reference/; this copies them into docs/reference/ to be committed
# (a test fails while the two differ).
reference:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target reference
	rm -rf docs/reference && cp -r $(BUILD)/reference docs/reference

run: deps kov
	./$(BUILD)/kov $(ARGS)

# The release build's tests, then the checking build's, then the fuzz
# targets. One step after the other, whatever -j make was given.
test: deps
	$(MAKE) test-release
	$(MAKE) test-check
	$(MAKE) test-fuzz

test-release:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $$(nproc)

check-build:
	@grep -qs '^KOV_FUZZ:BOOL=ON' $(CHECK_BUILD)/CMakeCache.txt || { rm -rf $(CHECK_BUILD) && \
		CC=clang CXX=clang++ cmake -S . -B $(CHECK_BUILD) $(CMAKE_FLAGS) $(CHECK_CONFIG); }
	cmake --build $(CHECK_BUILD)

test-check: check-build
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $$(nproc)

# Address layout randomisation changes where the runtime's memory lies, and
# with it a few paths the fuzzer sees: the runs turn it off for the fuzzer's
# process when the system lets them.
FIXED_LAYOUT := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

# One fuzz run: $(1) the target's name, $(2) its seed corpora, $(3) the
# number of inputs, $(4) the time bound in seconds, $(5) further options.
# The corpus that the run grows starts empty, so the inputs tried follow
# from the seed and the coverage seen alone. Any crash, hang (an input running past
# -timeout), leak or sanitizer report stops it with a non-zero status.
define fuzz_run
	rm -rf $(CHECK_BUILD)/corpus-$(1) && mkdir -p $(CHECK_BUILD)/corpus-$(1)
	cd $(CHECK_BUILD) && $(FIXED_LAYOUT) ./tests/fuzz/kov-$(1)-fuzz -seed=1 -runs=$(3) -max_total_time=$(4) -timeout=10 \
		-rss_limit_mb=4096 -print_final_stats=1 $(5) corpus-$(1) $(2)
endef

LEXER_FUZZ_OPTIONS := -max_len=4096 -dict=../tests/fuzz/lexer.dict
PARSE_FUZZ_OPTIONS := -max_len=1024
EVAL_FUZZ_OPTIONS  := -max_len=4096 -dict=tests/fuzz/eval.dict
HTTP_FUZZ_OPTIONS  := -max_len=4096
KOVBIN_FUZZ_OPTIONS := -max_len=4096
DECOMPRESS_FUZZ_OPTIONS := -max_len=1024
IMAGE_FUZZ_OPTIONS := -max_len=4096
JSON_FUZZ_OPTIONS := -max_len=1024
CSV_FUZZ_OPTIONS := -max_len=1024
DRAW_FUZZ_OPTIONS := -max_len=512
# The image decoders' seeds: small files of every format and variant, ours
# and those of other encoders that the unit tests check.
IMAGE_SEEDS := ../tests/fuzz/image-corpus ../tests/unit/fixtures/images

# The evaluator's seeds: every script test, and the cases its findings left.
EVAL_SEEDS := eval-seeds ../tests/fuzz/eval-corpus
define eval_seeds
	rm -rf $(CHECK_BUILD)/eval-seeds && mkdir -p $(CHECK_BUILD)/eval-seeds
	cp tests/scripts/*.kov $(CHECK_BUILD)/eval-seeds/
endef

# The repeatable run of make test: a fixed number of inputs from seed 1;
# the time bound only stops a run that has stalled. Parse's inputs run
# language code at every trace event, and each call collects in the stress
# build: about 10 ms of processor time an input. The evaluator's run starts
# with every script test as a seed (a minute and a half), then takes about
# 60 ms an input. The codec targets run Kov code for each input, about 0.1 s
# (JSON) and 0.15 s (CSV) of processor time in the stress build: a minute
# each. Draw's inputs take about 15 ms (2,500 in 40 s). The counts keep the
# ten runs to about six minutes on two cores;
# make fuzz is the search.
LEXER_FUZZ_RUNS := 60000
PARSE_FUZZ_RUNS := 5000
EVAL_FUZZ_RUNS  := 5000
HTTP_FUZZ_RUNS  := 100000
KOVBIN_FUZZ_RUNS := 50000
DECOMPRESS_FUZZ_RUNS := 60000
IMAGE_FUZZ_RUNS := 10000
JSON_FUZZ_RUNS := 600
CSV_FUZZ_RUNS := 400
DRAW_FUZZ_RUNS := 2500

# The targets run side by side, as many at a time as there are cores, the
# longest first; each one's output is shown whole when it ends.
FUZZ_TARGETS := eval parse json csv draw lexer image http kovbin decompress
.PHONY: $(addprefix fuzz-run-,$(FUZZ_TARGETS))

test-fuzz: check-build
	$(MAKE) --no-print-directory --output-sync=target -j$$(nproc) $(addprefix fuzz-run-,$(FUZZ_TARGETS))

fuzz-run-lexer:
	$(call fuzz_run,lexer,../tests/fuzz/lexer-corpus,$(LEXER_FUZZ_RUNS),300,$(LEXER_FUZZ_OPTIONS))
fuzz-run-parse:
	$(call fuzz_run,parse,../tests/fuzz/parse-corpus,$(PARSE_FUZZ_RUNS),300,$(PARSE_FUZZ_OPTIONS))
fuzz-run-eval:
	$(eval_seeds)
	$(call fuzz_run,eval,$(EVAL_SEEDS),$(EVAL_FUZZ_RUNS),600,$(EVAL_FUZZ_OPTIONS))
fuzz-run-http:
	$(call fuzz_run,http,../tests/fuzz/http-corpus,$(HTTP_FUZZ_RUNS),300,$(HTTP_FUZZ_OPTIONS))
fuzz-run-kovbin:
	$(call fuzz_run,kovbin,../tests/fuzz/kovbin-corpus,$(KOVBIN_FUZZ_RUNS),300,$(KOVBIN_FUZZ_OPTIONS))
fuzz-run-decompress:
	$(call fuzz_run,decompress,../tests/fuzz/decompress-corpus,$(DECOMPRESS_FUZZ_RUNS),300,$(DECOMPRESS_FUZZ_OPTIONS))
fuzz-run-image:
	$(call fuzz_run,image,$(IMAGE_SEEDS),$(IMAGE_FUZZ_RUNS),300,$(IMAGE_FUZZ_OPTIONS))
fuzz-run-json:
	$(call fuzz_run,json,../tests/fuzz/json-corpus,$(JSON_FUZZ_RUNS),300,$(JSON_FUZZ_OPTIONS))
fuzz-run-csv:
	$(call fuzz_run,csv,../tests/fuzz/csv-corpus,$(CSV_FUZZ_RUNS),300,$(CSV_FUZZ_OPTIONS))
fuzz-run-draw:
	$(call fuzz_run,draw,../tests/fuzz/draw-corpus,$(DRAW_FUZZ_RUNS),300,$(DRAW_FUZZ_OPTIONS))

# The developer's longer search: each target for FUZZ_SECONDS (default 600)
# from seed 1, without a run count. Findings land in build-check/; each one
# becomes a regression case in the target's corpus and a test.
FUZZ_SECONDS := 600

fuzz: deps check-build
	$(call fuzz_run,lexer,../tests/fuzz/lexer-corpus,-1,$(FUZZ_SECONDS),$(LEXER_FUZZ_OPTIONS))
	$(call fuzz_run,parse,../tests/fuzz/parse-corpus,-1,$(FUZZ_SECONDS),$(PARSE_FUZZ_OPTIONS))
	$(eval_seeds)
	$(call fuzz_run,eval,$(EVAL_SEEDS),-1,$(FUZZ_SECONDS),$(EVAL_FUZZ_OPTIONS))
	$(call fuzz_run,http,../tests/fuzz/http-corpus,-1,$(FUZZ_SECONDS),$(HTTP_FUZZ_OPTIONS))
	$(call fuzz_run,kovbin,../tests/fuzz/kovbin-corpus,-1,$(FUZZ_SECONDS),$(KOVBIN_FUZZ_OPTIONS))
	$(call fuzz_run,decompress,../tests/fuzz/decompress-corpus,-1,$(FUZZ_SECONDS),$(DECOMPRESS_FUZZ_OPTIONS))
	$(call fuzz_run,image,$(IMAGE_SEEDS),-1,$(FUZZ_SECONDS),$(IMAGE_FUZZ_OPTIONS))
	$(call fuzz_run,json,../tests/fuzz/json-corpus,-1,$(FUZZ_SECONDS),$(JSON_FUZZ_OPTIONS))
	$(call fuzz_run,csv,../tests/fuzz/csv-corpus,-1,$(FUZZ_SECONDS),$(CSV_FUZZ_OPTIONS))
	$(call fuzz_run,draw,../tests/fuzz/draw-corpus,-1,$(FUZZ_SECONDS),$(DRAW_FUZZ_OPTIONS))
	$(MAKE) bodies-differential
	$(MAKE) differential

# The runtime's micro-benchmarks, compression against direct library calls
# (and the binary value format's throughput), the start-up row (process start
# to exit beside python3 and lua5.4, wall and processor time), the console rows (start to the first
# prompt; 100,000 piped lines must take about 4 times 25,000), then the
# language programs of both sets (bench/peers.table, bench/ways.table)
# against Lua 5.4, Python 3 and Tcl 8.6 (median user CPU
# of each over PAIRS=5 paired runs, Kov then the peer, and the median of the
# pairs' ratios Kov/peer: the ratios are the figure on a shared machine; and
# the peak memory of each against Python's; programs with input make it
# first with their generator, bench/programs/NAME-data.py),
# load-json and to-json on 10 MB against python3's json module, and the
# loader's speed on 20 MB of mixed literals, as a script and through load.
bench: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov-bench kov-codecs-bench kov kov-loader-text
	./$(BUILD)/bench/kov-bench
	./$(BUILD)/bench/kov-codecs-bench
	python3 bench/startup.py ./$(BUILD)/kov
	python3 bench/console.py ./$(BUILD)/kov
	sh bench/compare-peers.sh ./$(BUILD)/kov
	sh bench/compare-peers.sh ./$(BUILD)/kov --set ways
	python3 bench/json-speed.py ./$(BUILD)/kov
	sh bench/loader-speed.sh $(BUILD) $(LOADER_SIZE)

# The walker's fixed costs in callgrind instructions per unit of work (a
# statement, a word read or set, a call, a field, a loop pass; see
# bench/instructions.sh), which the machine's load does not move. Skipped
# without valgrind.
bench-instructions: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov
	sh bench/instructions.sh ./$(BUILD)/kov || [ $$? -eq 77 ]

# The differential test of the walker's fast paths and compiled bodies
# (tests/unit/fast-paths-differential-test.cpp) over more generated
# programs than `make test` runs: COUNT programs from SEED, each run with
# compiled bodies and fast paths on, compiled bodies off and the fast
# paths off in the release build. `make fuzz` runs it too.
COUNT := 5000
SEED := 1

differential:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov-unit-tests
	cd $(BUILD)/tests && KOV_DIFFERENTIAL_COUNT=$(COUNT) KOV_DIFFERENTIAL_SEED=$(SEED) \
		./kov-unit-tests --gtest_filter='FastPathsDifferentialTest.*'

# The differential test of the library's native bodies (tests/unit/
# native-bodies-differential-test.cpp) over more generated inputs than
# `make test` runs: BODIES_COUNT inputs for each function from SEED, each run with
# the fast paths off and on in the release build. `make fuzz` runs it too.
BODIES_COUNT := 20000

bodies-differential:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov-unit-tests
	cd $(BUILD)/tests && KOV_BODIES_COUNT=$(BODIES_COUNT) KOV_BODIES_SEED=$(SEED) \
		./kov-unit-tests --gtest_filter='NativeBodiesDifferentialTest.*'

# The loader's speed on 20 MB of mixed literals (bench/loader-speed.sh);
# LOADER_ARGS=--callgrind adds instruction counts. Wants valgrind for that.
LOADER_SIZE := 20000000
LOADER_ARGS :=

bench-loader: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov kov-loader-text
	sh bench/loader-speed.sh $(BUILD) $(LOADER_SIZE) $(LOADER_ARGS)

clean:
	rm -rf $(BUILD) $(CHECK_BUILD)
