# Two set-up commands for a fresh Debian machine:
#   make run   installs what the build needs, builds build/kov and starts it
#   make test  installs what the build needs, builds both configurations and runs every test
# `make` alone builds build/kov.

BUILD       := build
CHECK_BUILD := build-check
CMAKE_FLAGS := -G Ninja

.PHONY: all kov deps run test test-release test-check bench clean

all: kov

kov:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov

deps:
	./scripts/install-deps

run: deps kov
	./$(BUILD)/kov $(ARGS)

# The release build, then the checking build: AddressSanitizer and
# UndefinedBehaviorSanitizer, with the collector in stress mode.
test: deps test-release test-check

test-release:
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $$(nproc)

test-check:
	@[ -f $(CHECK_BUILD)/build.ninja ] || cmake -S . -B $(CHECK_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON -DKOV_GC_STRESS=ON
	cmake --build $(CHECK_BUILD)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $$(nproc)

bench: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) --target kov-bench
	./$(BUILD)/bench/kov-bench

clean:
	rm -rf $(BUILD) $(CHECK_BUILD)
