# Entry points for working on arcon. Every target first installs the Debian packages it needs
# (scripts/install-deps does nothing when they are all there), then configures and builds with CMake.

NPROC := $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)

BUILD_DIR := build
BENCH_DIR := build-bench
FUZZ_DIR := build-fuzz
FUZZ_SECONDS := 60

# $(call configure,DIR,CMAKE_ARGS): the generator is chosen only for a fresh folder, so that a folder
# configured before ninja was installed keeps working.
configure = cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,-G "$(GENERATOR)") $(2)

.PHONY: all deps build test demo studio install bench fuzz clean

all: build

deps:
	scripts/install-deps

build: deps
	$(call configure,$(BUILD_DIR),-DARCON_WERROR=ON)
	cmake --build $(BUILD_DIR) -j $(NPROC)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(NPROC)

# Every tracked C++ file laid out as .clang-format says.
format-check:
	scripts/install-deps --lint
	scripts/format-check

# clang-tidy with the checks of .clang-tidy over src/, against the compile commands of the build.
lint: build
	scripts/install-deps --lint
	scripts/lint $(BUILD_DIR)

# The sample construction under a name of its own, so that every run adds a new target.
DEMO_NAME := Горное озеро $(shell date +%Y%m%d-%H%M%S)
ARCON := $(BUILD_DIR)/src/app/arcon

demo: build
	$(BUILD_DIR)/src/app/arcon_example_pictures examples/pictures
	$(ARCON) publish --name "$(DEMO_NAME)" examples/poster.json
	@echo "== arcon vws list"
	@list=$$($(ARCON) vws list) || exit 1; printf '%s\n' "$$list"; \
	id=$$(printf '%s\n' "$$list" | awk -F '\t' -v name="$(DEMO_NAME)" '$$2 == name { print $$1 }'); \
	if [ -z "$$id" ]; then echo "the new target '$(DEMO_NAME)' is not listed"; exit 1; fi; \
	echo "== waiting for $$id to be processed"; $(ARCON) vws wait "$$id" > /dev/null || exit 1; \
	echo "== arcon vws target-summary $$id"; $(ARCON) vws target-summary "$$id"

# The binary, the man pages, the shell completions and the example under PREFIX; DESTDIR stages it.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The desktop window. Its gallery is ARCON_GALLERY, else ~/Pictures, else the sample pictures.
studio: build
	@if [ -z "$$ARCON_GALLERY" ] && [ ! -d "$$HOME/Pictures" ]; then \
		$(BUILD_DIR)/src/app/arcon_example_pictures examples/pictures || exit 1; \
		export ARCON_GALLERY="$(CURDIR)/examples/pictures"; \
	fi; \
	$(ARCON) studio

bench:
	scripts/install-deps --bench
	$(call configure,$(BENCH_DIR),-DARCON_BENCH=ON -DARCON_TESTS=OFF -DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_DIR) -j $(NPROC)
	@found=0; \
	for b in $$(find $(BENCH_DIR)/bench -type f -name 'bench_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort); do \
		found=1; echo "== $$b"; "$$b" || exit 1; \
	done; \
	if [ $$found = 0 ]; then echo "no benchmarks were built in $(BENCH_DIR)/bench"; fi

# The fuzzers: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of their
# own; each runs FUZZ_SECONDS. Not part of `make test`.
fuzz:
	scripts/install-deps --fuzz
	CC=clang CXX=clang++ $(call configure,$(FUZZ_DIR),-DARCON_FUZZ=ON -DARCON_TESTS=OFF)
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(NPROC)
	fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR) build-asan
