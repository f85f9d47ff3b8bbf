# make demo | make test | make asan | make bench
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
VENV  := $(CURDIR)/.venv
PY    := $(VENV)/bin/python
export PATH := $(VENV)/bin:$(PATH)
CMAKE_GEN := -G Ninja -DPython_EXECUTABLE=$(PY)

.PHONY: bootstrap build cpp module test ctest pytest demo asan bench clean

bootstrap:
	@bash scripts/bootstrap.sh

cpp: bootstrap
	cmake -S . -B build/cpp $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_MODULE=OFF >/dev/null
	cmake --build build/cpp -j $(JOBS)

module: bootstrap
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --disable-pip-version-check --no-build-isolation .

build: cpp module

ctest: cpp
	ctest --test-dir build/cpp -j $(JOBS) --output-on-failure

pytest: cpp module
	$(PY) -m pytest -q tests/python

test: ctest pytest

demo: module
	@for f in examples/*.py; do echo "== $$f"; $(PY) $$f || exit 1; done

# Both suites under AddressSanitizer and UBSan; the module is loaded from the
# sanitizer build, with the runtime preloaded into the interpreter.
asan: bootstrap
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/asan -j $(JOBS) --output-on-failure
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(CURDIR)/build/asan/python TARVO_TEST_FFI=$(CURDIR)/build/asan/ffi/libtarvo_test_ffi.so TARVO_TEST_PYEXT=$(CURDIR)/build/asan/pyext \
	  $(PY) -m pytest -q -p no:cacheprovider tests/python

bench: cpp
	@bash scripts/bootstrap.sh --bench
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCH=ON \
	  -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_MODULE=OFF >/dev/null
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true
	@$(MAKE) --no-print-directory module
	@for f in bench/*.py; do [ -f "$$f" ] && $(PY) "$$f"; done; true

clean:
	rm -rf build
