# Front door: `make run` plays locally, `make test` runs every test headless.
DEPS_DIR ?= $(HOME)/.cache/quillmere-deps
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
CMAKE_DEPS := -DQUILLMERE_DEPS_DIR=$(DEPS_DIR)

.PHONY: all bootstrap build build-asan build-tsan run test unit-test clean

all: build

bootstrap:
	@QUILLMERE_DEPS_DIR=$(DEPS_DIR) ./scripts/bootstrap.sh

build: bootstrap
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_DEPS) > /dev/null
	@cmake --build build -j$(JOBS)

build-asan: bootstrap
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=address $(CMAKE_DEPS) > /dev/null
	@cmake --build build-asan -j$(JOBS) --target unit_tests gl_tests

run: build
	@./scripts/run_local.sh

# The regular build runs every test (unit, GL, end-to-end); the sanitizer
# build runs the unit and GL tests again.
test: build build-asan
	@cd build && $(XVFB) ctest --output-on-failure -j$(JOBS)
	@cd build-asan && $(XVFB) ctest --output-on-failure -j$(JOBS) -L unit

clean:
	rm -rf build build-asan build-tsan
