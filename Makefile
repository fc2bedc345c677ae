# Thin wrapper around CMake. `make test` and `make demo` work on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-cross web demo docs bench-build bench sanitize tsan release fuzz check-deps bench-scripts clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build web
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The browser playground: the library to WebAssembly and the page in web/.
web: deps
	@scripts/build-web.sh $(BUILD)-web $(JOBS)

# The library and its unit tests for ARM64 and big-endian s390x, run under qemu.
test-cross:
	@scripts/test-cross.sh $(BUILD) $(JOBS)

demo: build
	@scripts/run-demo.sh $(BUILD)

# docs/effects.1 and the tables of docs/cli.md, from the operation registry; the test
# generated_docs_current fails until they are regenerated after a change to it.
docs: configure
	cmake --build $(BUILD) --target effects-docs _core effects-python-files -j $(JOBS)
	$(BUILD)/tools/effects/effects-docs man docs/effects.1 cli-md docs/cli.md
	PYTHONPATH=$(BUILD)/python/package /usr/bin/python3 python/generate_stubs.py

# The benchmarks, in the build that `make` configures and README installs (OpenCV only to
# compare with); `bench` runs them.
bench-build:
	@scripts/install-deps.sh
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)

bench: bench-build
	@for b in $(BUILD)-bench/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# Every benchmark script once, at its smallest (the dependency audit runs them).
bench-scripts: build web
	@scripts/bench-scripts.sh $(BUILD)

# The dependency audit, which CI runs: make test, test-cross, demo and bench-scripts traced,
# and every program they run and Python module they import traced to its Debian package,
# which a fresh machine must have or scripts/install-deps.sh install.
check-deps: deps
	@scripts/check-deps.py run $(BUILD)/check-deps -- \
	  $(MAKE) --no-print-directory test test-cross demo bench-scripts

# One before/after picture per operation, into docs/gallery/ and docs/gallery.md.
gallery: build
	@scripts/gallery.sh $(BUILD)

# The suite again, under AddressSanitizer and UndefinedBehaviorSanitizer, built by clang, so
# that every CI run also compiles the whole tree with clang and -Werror.
sanitize: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DEFFECTS_SANITIZE=ON -DEFFECTS_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

# Separate instances running every operation in eight threads, the row route on bands of
# rows on the library's worker threads, under ThreadSanitizer, and the tool's batch form on
# six workers. Only the library, those tests and the tool are built.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEFFECTS_TSAN=ON \
	  -DEFFECTS_BUILD_BENCH=OFF -DEFFECTS_BUILD_DEMO=OFF -DEFFECTS_BUILD_TOOLS=ON \
	  -DEFFECTS_BUILD_PYTHON=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan --target threads_test bands_test effects-cli -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(BUILD)-tsan/tests/threads_test
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(BUILD)-tsan/tests/bands_test
	tests/scripts/tsan_batch.sh $(BUILD)-tsan/tools/effects/effects

# The library, Effects::io, the tool and the Python module as a Release build (-O3, NDEBUG)
# compiles them, with -Werror: GCC's optimiser warns there of things the default build never
# sees. scripts/build-types.sh builds every type with both compilers.
release: deps
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DEFFECTS_BUILD_BENCH=OFF \
	  -DEFFECTS_BUILD_DEMO=OFF -DEFFECTS_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-release --target effects effects-io effects-cli _core -j $(JOBS)

# The fuzzers: every seed corpus replayed as a test, then each target for 60 s, all at
# once. Findings land in $(BUILD)-fuzz/findings/; the run fails when there are any.
FUZZ_TARGETS := image_load bmp_roundtrip operations stream row_readers
FUZZ_TIME ?= 60
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DEFFECTS_FUZZ=ON -DEFFECTS_BUILD_DEMO=OFF -DEFFECTS_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz --target fuzzers -j $(JOBS)
	ctest --test-dir $(BUILD)-fuzz --output-on-failure -L fuzz -j 4
	@rm -rf $(BUILD)-fuzz/findings && mkdir -p $(BUILD)-fuzz/findings
	@status=0; pids=; for t in $(FUZZ_TARGETS); do \
	  rm -rf $(BUILD)-fuzz/work/$$t && mkdir -p $(BUILD)-fuzz/work/$$t && \
	  ( $(BUILD)-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_TIME) -rss_limit_mb=2048 \
	      -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1 \
	      -artifact_prefix=$(BUILD)-fuzz/findings/$$t- $(BUILD)-fuzz/work/$$t fuzz/corpus/$$t \
	      > $(BUILD)-fuzz/fuzz_$$t.log 2>&1 || { echo "fuzz_$$t failed:"; tail -n 60 $(BUILD)-fuzz/fuzz_$$t.log; exit 1; } ) & \
	  pids="$$pids $$!"; \
	done; \
	for p in $$pids; do wait $$p || status=1; done; \
	for t in $(FUZZ_TARGETS); do grep -h '^stat::number_of_executed_units' $(BUILD)-fuzz/fuzz_$$t.log | sed "s/^/fuzz_$$t /"; done; \
	exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-tsan $(BUILD)-web \
	  $(BUILD)-aarch64 $(BUILD)-s390x $(BUILD)-release
