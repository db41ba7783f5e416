# Front door: `make test` and `make scan MSG=file.eml` do all the set-up themselves.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test test-asan test-tsan scan scanner release bench fuzz clean

all: release

deps:
	scripts/install-deps

# Sanitizer build (ASan + UBSan) of everything, then every test; then the
# threaded tests again under ThreadSanitizer.
test: deps test-asan test-tsan

test-asan:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

test-tsan:
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_TSAN=ON -DORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/tsan -j $(JOBS)
	ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -L threads

# The release build: no tests, no benchmarks (make bench builds those in build/bench).
RELEASE_CONFIG = cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_BENCH=OFF $(CMAKE_FLAGS)

release: deps
	$(RELEASE_CONFIG)
	cmake --build build/release -j $(JOBS)

# What make scan runs: the scanner, the plug-in and the libraries it loads.
scanner: deps
	@$(RELEASE_CONFIG) >/dev/null
	cmake --build build/release -j $(JOBS) --target orvel-scan

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# The libFuzzer targets of fuzz/ built with clang (ASan + UBSan) in
# build/fuzz, then each run for FUZZ_SECONDS, FUZZ_JOBS at a time; what they
# find goes to a temporary folder that fuzz/run names.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 3
fuzz: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DORVEL_FUZZ=ON -DORVEL_TESTS=OFF -DORVEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run build/fuzz $(FUZZ_SECONDS)

# The verdict's exit status (0 legit, 1 spam, 2 errors) is make's.
scan:
	@if [ -z "$(MSG)" ]; then echo "usage: make scan MSG=file.eml" >&2; exit 2; fi
	@$(MAKE) --no-print-directory scanner
	@# A spam verdict (exit status 1) is an answer, not a failure of make.
	@build/release/bin/orvel-scan $(SCAN_FLAGS) "$(MSG)" || [ $$? -eq 1 ]

clean:
	rm -rf build
