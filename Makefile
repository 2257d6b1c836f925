# Tessarin: `make run` and `make test` are all a newcomer needs.

BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

ifeq ($(SANITIZE),1)
BUILD_DIR := build-asan
CMAKE_FLAGS += -DTESSARIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS ?= detect_leaks=1
# tests/lsan.supp names functions of system libraries built without frame
# pointers: only the slow unwinder reaches them from malloc.
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/lsan.supp:fast_unwind_on_malloc=0
endif

.PHONY: deps build run test bench fuzz clean format

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/tessarin $(ARGS)

test: build
	tests/support/run-under-display ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 300

bench:
	@scripts/install-deps --bench
	$(MAKE) build BUILD_DIR=build-release CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release"
	./build-release/tessarin_bench
	@# Every script runs; a script that misses its goal fails the run at the end.
	@missed=; for s in bench/*.sh; do [ -x "$$s" ] || continue; "$$s" build-release || missed="$$missed $$s"; done; \
	if [ -n "$$missed" ]; then echo "bench: missed or failed:$$missed" >&2; exit 1; fi

# Not part of `make test`: each fuzz target runs for FUZZ_SECONDS; FUZZ_TARGETS
# names a few to run alone (FUZZ_TARGETS="codec dictionary_pair").
fuzz:
	@scripts/install-deps --fuzz
	$(MAKE) build BUILD_DIR=build-fuzz \
		CMAKE_FLAGS="-DTESSARIN_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14"
	scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-release build-fuzz
