# Two set-up commands for a fresh Debian machine:
#   make run   installs what the build needs, builds build/kov and starts it
#   make test  installs what the build needs, builds both configurations and runs every test,
#              then both fuzz targets for a fixed number of inputs
# `make` alone builds build/kov.

BUILD       := build
CHECK_BUILD := build-check
FUZZ_BUILD  := build-fuzz
CMAKE_FLAGS := -G Ninja

.PHONY: all kov deps run test test-release test-check test-fuzz fuzz-build fuzz bench bench-loader clean

all: kov

kov:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov

deps:
	./scripts/install-deps

run: deps kov
	./$(BUILD)/kov $(ARGS)

# The release build's tests, then the checking build's (AddressSanitizer and
# UndefinedBehaviorSanitizer, with the collector in stress mode), then both
# fuzz targets. One step after the other, whatever -j make was given.
test: deps
	$(MAKE) test-release
	$(MAKE) test-check
	$(MAKE) test-fuzz

test-release:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $$(nproc)

test-check:
	@[ -f $(CHECK_BUILD)/build.ninja ] || cmake -S . -B $(CHECK_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_GC_STRESS=ON
	cmake --build $(CHECK_BUILD)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $$(nproc)

# The fuzz targets: clang's libFuzzer with both sanitizers, in build-fuzz/.
fuzz-build:
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_FUZZ=ON -DKOV_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target kov-lexer-fuzz kov-parse-fuzz

# Address layout randomisation changes where the runtime's memory lies, and
# with it a few paths the fuzzer sees: the runs turn it off for the fuzzer's
# process when the system lets them.
FIXED_LAYOUT := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

# One fuzz run: $(1) the target's name, $(2) its seed corpus, $(3) the
# number of inputs, $(4) the time bound in seconds, $(5) further options.
# The corpus that the run grows starts empty, so the inputs tried follow
# from the seed and the coverage seen alone. Any crash, hang (an input running past
# -timeout), leak or sanitizer report stops it with a non-zero status.
define fuzz_run
	rm -rf $(FUZZ_BUILD)/corpus-$(1) && mkdir -p $(FUZZ_BUILD)/corpus-$(1)
	cd $(FUZZ_BUILD) && $(FIXED_LAYOUT) ./tests/fuzz/kov-$(1)-fuzz -seed=1 -runs=$(3) -max_total_time=$(4) -timeout=10 \
		-rss_limit_mb=4096 -print_final_stats=1 $(5) corpus-$(1) ../tests/fuzz/$(2)
endef

LEXER_FUZZ_OPTIONS := -max_len=4096 -dict=../tests/fuzz/lexer.dict
PARSE_FUZZ_OPTIONS := -max_len=1024

# The repeatable run of make test: a fixed number of inputs from seed 1;
# the time bound only stops a run that has stalled.
LEXER_FUZZ_RUNS := 60000
PARSE_FUZZ_RUNS := 30000

test-fuzz: fuzz-build
	$(call fuzz_run,lexer,lexer-corpus,$(LEXER_FUZZ_RUNS),300,$(LEXER_FUZZ_OPTIONS))
	$(call fuzz_run,parse,parse-corpus,$(PARSE_FUZZ_RUNS),300,$(PARSE_FUZZ_OPTIONS))

# The developer's longer search: each target for FUZZ_SECONDS (default 600)
# from seed 1, without a run count. Findings land in build-fuzz/; each one
# becomes a regression case in the target's corpus and a unit test.
FUZZ_SECONDS := 600

fuzz: deps fuzz-build
	$(call fuzz_run,lexer,lexer-corpus,-1,$(FUZZ_SECONDS),$(LEXER_FUZZ_OPTIONS))
	$(call fuzz_run,parse,parse-corpus,-1,$(FUZZ_SECONDS),$(PARSE_FUZZ_OPTIONS))

# The runtime's micro-benchmarks, then the language programs timed against
# Lua 5.4, Python 3 and Tcl 8.6 (best of three runs, ratios Kov/peer).
bench: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov-bench kov
	./$(BUILD)/bench/kov-bench
	sh bench/compare-peers.sh ./$(BUILD)/kov

# The loader's speed on 20 MB of mixed literals (bench/loader-speed.sh);
# LOADER_ARGS=--callgrind adds instruction counts. Wants valgrind for that.
LOADER_SIZE := 20000000
LOADER_ARGS :=

bench-loader: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov kov-loader-text
	sh bench/loader-speed.sh $(BUILD) $(LOADER_SIZE) $(LOADER_ARGS)

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(FUZZ_BUILD)
