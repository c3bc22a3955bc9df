# Two set-up commands for a fresh Debian machine:
#   make run   installs what the build needs, builds build/kov and starts it
#   make test  installs what the build needs, builds both configurations and runs every test
# `make` alone builds build/kov.

BUILD       := build
CHECK_BUILD := build-check
FUZZ_BUILD  := build-fuzz
CMAKE_FLAGS := -G Ninja

.PHONY: all kov deps run test test-release test-check test-fuzz-parse fuzz bench clean

all: kov

kov:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov

deps:
	./scripts/install-deps

run: deps kov
	./$(BUILD)/kov $(ARGS)

# The parse fuzz target for a bounded time, then the release build, then the
# checking build: AddressSanitizer and UndefinedBehaviorSanitizer, with the
# collector in stress mode.
test: deps test-fuzz-parse test-release test-check

test-release:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $$(nproc)

test-check:
	@[ -f $(CHECK_BUILD)/build.ninja ] || cmake -S . -B $(CHECK_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_GC_STRESS=ON
	cmake --build $(CHECK_BUILD)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $$(nproc)

# The parse fuzz target (clang's libFuzzer with both sanitizers) for 60 s
# from seed 1; any crash, hang, leak or sanitizer report fails the run.
test-fuzz-parse:
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_FUZZ=ON -DKOV_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target kov-parse-fuzz
	rm -rf $(FUZZ_BUILD)/corpus-parse && mkdir -p $(FUZZ_BUILD)/corpus-parse
	cd $(FUZZ_BUILD) && ./tests/fuzz/kov-parse-fuzz -seed=1 -max_total_time=60 -timeout=10 -rss_limit_mb=4096 \
		-max_len=1024 corpus-parse ../tests/fuzz/parse-corpus

# The lexer's fuzz target (clang's libFuzzer with both sanitizers) for a
# bounded time from a fixed seed; any crash, hang, leak or sanitizer report
# fails. Findings land in build-fuzz/. Run by hand: a time-bounded search is
# not repeatable enough to gate a submission.
fuzz: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_FUZZ=ON -DKOV_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target kov-lexer-fuzz
	rm -rf $(FUZZ_BUILD)/corpus && mkdir -p $(FUZZ_BUILD)/corpus
	cd $(FUZZ_BUILD) && ./tests/fuzz/kov-lexer-fuzz -seed=1 -max_total_time=30 -timeout=10 -rss_limit_mb=4096 \
		-max_len=4096 -dict=../tests/fuzz/lexer.dict corpus ../tests/fuzz/lexer-corpus

# The runtime's micro-benchmarks, then the language programs timed against
# Lua 5.4, Python 3 and Tcl 8.6 (best of three runs, ratios Kov/peer).
bench: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov-bench kov
	./$(BUILD)/bench/kov-bench
	sh bench/compare-peers.sh ./$(BUILD)/kov

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(FUZZ_BUILD)
