# Front door: `make run` plays locally, `make test` runs every test headless,
# `make check` is the quick loop while working on a change.
DEPS_DIR ?= $(HOME)/.cache/quillmere-deps
JOBS ?= $(shell nproc)
CMAKE_DEPS := -DQUILLMERE_DEPS_DIR=$(DEPS_DIR)
# A new tree is generated for Ninja where it is installed; a tree that exists
# keeps the generator it was made with.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))
# The sanitizer and fuzz trees are built for one run and not worked in: unity
# builds, which compile them in about two thirds of the time.
UNITY := -DCMAKE_UNITY_BUILD=ON

.PHONY: all bootstrap build build-asan build-tsan build-fuzz fuzz run test check bench soak package screenshots po clean

all: build

bootstrap:
	@QUILLMERE_DEPS_DIR=$(DEPS_DIR) ./scripts/bootstrap.sh

build: bootstrap
	@cmake -S . -B build $(call generator,build) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_DEPS) > /dev/null
	@cmake --build build -j$(JOBS)

build-asan: bootstrap
	@cmake -S . -B build-asan $(call generator,build-asan) -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=address $(UNITY) $(CMAKE_DEPS) > /dev/null
	@cmake --build build-asan -j$(JOBS) --target unit_tests gl_tests

# ThreadSanitizer build of the unit tests (the receive thread's tests among them).
build-tsan: bootstrap
	@cmake -S . -B build-tsan $(call generator,build-tsan) -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=thread $(UNITY) $(CMAKE_DEPS) > /dev/null
	@cmake --build build-tsan -j$(JOBS) --target unit_tests

# libFuzzer targets, built with clang.
build-fuzz: bootstrap
	@cmake -S . -B build-fuzz $(call generator,build-fuzz) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DQUILLMERE_FUZZ=ON $(UNITY) $(CMAKE_DEPS) > /dev/null
	@cmake --build build-fuzz -j$(JOBS) --target fuzz_targets

# A longer campaign for every fuzz target: make fuzz FUZZ_SECONDS=3600
# Each target starts from its corpus kept in tests/fuzz/corpus/<target>; new inputs
# go to build-fuzz/tests/corpus/<target>. Fold the ones worth keeping back with
#   ./build-fuzz/tests/<target> -merge=1 tests/fuzz/corpus/<target> build-fuzz/tests/corpus/<target>
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := $(basename $(notdir $(wildcard tests/fuzz/fuzz_*.cpp)))
fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/tests/corpus/$$t && \
	  ./build-fuzz/tests/$$t -max_total_time=$(FUZZ_SECONDS) build-fuzz/tests/corpus/$$t tests/fuzz/corpus/$$t || exit 1; \
	done

run: build
	@./scripts/run_local.sh

# Every test: the regular build runs them all (unit, GL, tools, end-to-end,
# package), the AddressSanitizer build the unit and GL tests again, the
# ThreadSanitizer build the unit tests, and each fuzz target gets a short
# smoke run. Ends with a table of where the time went (scripts/run_tests.py).
# The bootstrap runs first, outside the script: it installs the Python the
# script runs on; the script is told when it started.
test:
	@started=$$(date +%s.%N) && QUILLMERE_DEPS_DIR=$(DEPS_DIR) ./scripts/bootstrap.sh && \
	  BOOTSTRAP_STARTED=$$started JOBS=$(JOBS) DEPS_DIR=$(DEPS_DIR) python3 scripts/run_tests.py test

# The inner loop: the main tree built incrementally, then the unit, GL and
# tools tests and the scenarios that need not have the machine to themselves.
check:
	@JOBS=$(JOBS) DEPS_DIR=$(DEPS_DIR) python3 scripts/run_tests.py check

# The README's pictures of the real client (docs/*.png)
screenshots: build
	@QUILLMERE_BINARY=$(CURDIR)/build/quillmere QUILLMERE_XHELPER=$(CURDIR)/build/tests/xhelper \
	  QUILLMERE_GEN_LOADING_SCREENS=$(CURDIR)/build/gen_loading_screens python3 tools/take_screenshots.py

# The translations' template from the sources, merged into every po/<lang>.po
# (a new text comes in untranslated; make test fails until it is translated).
po:
	@python3 tools/translations.py update

# A Debian package of the client: build/quillmere_<version>_<arch>.deb
package: build
	@cd build && cpack -G DEB

# Benchmarks: figures and budgets, never part of the test run.
# Ten minutes (SOAK_SECONDS) against servers that misbehave at random;
# SOAK_SEED replays a run, SOAK_BUILD=asan runs the AddressSanitizer build.
soak: build $(if $(filter asan,$(SOAK_BUILD)),build-asan)
	@$(if $(filter asan,$(SOAK_BUILD)),cmake --build build-asan -j$(JOBS) --target quillmere,true)
	@QUILLMERE_BINARY=$(CURDIR)/build/quillmere QUILLMERE_XHELPER=$(CURDIR)/build/tests/xhelper \
	  QUILLMERE_GEN_LOADING_SCREENS=$(CURDIR)/build/gen_loading_screens python3 tools/soak.py

bench: build
	@cmake -S . -B build $(call generator,build) -DQUILLMERE_BENCH=ON > /dev/null
	@cmake --build build -j$(JOBS) --target bench_micro
	@QUILLMERE_BINARY=$(CURDIR)/build/quillmere QUILLMERE_XHELPER=$(CURDIR)/build/tests/xhelper \
	  QUILLMERE_GEN_LOADING_SCREENS=$(CURDIR)/build/gen_loading_screens \
	  QUILLMERE_PLAIN_SCENE=$(CURDIR)/build/plain_scene QUILLMERE_BUILD=$(CURDIR)/build python3 bench/run_bench.py

clean:
	rm -rf build build-asan build-tsan build-fuzz
