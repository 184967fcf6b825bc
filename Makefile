# Entry points for people and CI: `make demo` and `make test` set everything up.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE    ?= cmake
GENERATOR = -G Ninja

PREFIX   ?= /usr/local
# Where `make install` puts the OpenFX bundle.
OFX_PLUGIN_DIR ?= $(PREFIX)/OFX/Plugins

# Debian packages: what the renderer and `make demo` need, and on top of them
# the test toolchain that `make test` uses (sanitizers, valgrind, the Windows
# cross build and Wine, a one-node SLURM cluster, the general image library
# only for the benchmarks' peers, Chromium, node and a CJK font for the
# preview's page, whose labels are Chinese, clang-format for the layout check).
# The image library's CMake package checks that its command-line tools are
# installed, so the demo needs them too; the preview's HTTP library and the
# colour library are found through pkg-config.
DEMO_PACKAGES = cmake ninja-build g++ libtbb-dev libopenimageio-dev openimageio-tools \
                libopencolorio-dev libcli11-dev nlohmann-json3-dev libcpp-httplib-dev pkg-config
TEST_PACKAGES = clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev valgrind \
                g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 icoutils \
                slurm-wlm munge libopencv-dev chromium nodejs fonts-wqy-microhei clang-format
PACKAGES = $(DEMO_PACKAGES) $(TEST_PACKAGES)

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Installing into $(1) needs root only where the part of it that exists is not the user's own.
install_sudo = $(shell [ "$$(id -u)" = 0 ] || { d="$(1)"; while [ ! -e "$$d" ]; do \
                 d=$$(dirname "$$d"); done; [ -w "$$d" ]; } || echo sudo)

# The packages of $(1) that are not installed yet, installed.
define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi
endef

.PHONY: all deps deps-demo configure configure-renderer renderer build test test-unit test-asan \
        test-tsan test-windows demo install bench fuzz format clean

all: build

deps:
	$(call install_missing,$(PACKAGES))

deps-demo:
	$(call install_missing,$(DEMO_PACKAGES))

# Tests and benchmarks on; the Windows build and its tests decide again from
# what is installed, not from a `make demo` that ran before the cross toolchain was.
configure: deps
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVOX_BUILD_TESTS=ON \
	  -DVOX_BUILD_BENCH=ON -UVOX_WINDOWS -UVOX_WINDOWS_TESTS

# The renderer alone: no test suite, so none of the test toolchain is needed.
configure-renderer: deps-demo
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVOX_BUILD_TESTS=OFF \
	  -DVOX_BUILD_BENCH=OFF

# The renderer, the Linux module, the OpenFX bundle (with its Windows binary
# where MinGW-w64 is installed) and the generator of the README's pictures.
renderer: configure-renderer
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target voxamere_cli voxamere_module voxamere_ofx_bundle \
	  vox_make_examples

build: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# intercept_tls_get_addr=0: with it, this glibc's dynamic TLS of dlopen'ed modules crashes the leak checker's tracer.
SANITIZER_ENV = ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
                TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp
# The thread library is not instrumented, so the thread-sanitizer build runs the
# host's portable loop instead; these suites exercise the threads we own.
TSAN_TESTS = tests/pool/vox_pool_tests tests/pool/vox_pool_reserve_tests tests/smoothing/vox_smoothing_tests \
             tests/render/render_pieces_test tests/render/surface_pixel_test tests/render/surface_passes_test \
             tests/render/host_guards_test tests/hardening/vox_pool_stress_test \
             tests/hardening/vox_fault_sweep_test tests/ofx/vox_ofx_tests
FUZZ_SECONDS ?= 600

# The normal build: every suite, the Windows module under Wine and valgrind included.
test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every suite under address + undefined-behaviour sanitizers (clang 14).
test-asan: deps
	$(CMAKE) --preset asan -DVOX_WINDOWS_TESTS=OFF
	$(CMAKE) --build --preset asan -j $(JOBS)
	cd build-asan && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

# The worker pool, the smoothing and the render under the thread sanitizer.
test-tsan: deps
	$(CMAKE) --preset tsan -DVOX_WINDOWS_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_TBB=ON
	$(CMAKE) --build --preset tsan -j $(JOBS) --target $(notdir $(TSAN_TESTS)) vox_fuzz_corpus
	cd build-tsan && passed=0 && \
	for t in $(TSAN_TESTS); do $(SANITIZER_ENV) timeout 600 $$t || exit 1; passed=$$((passed + 1)); done && \
	$(SANITIZER_ENV) timeout 600 tests/hardening/vox_fuzz_corpus ../fuzz/corpus && \
	echo "tsan: $$((passed + 1)) passed, 0 failed"

# Only the Windows side: cross build, then the checks under Wine.
test-windows: build
	cd $(BUILD) && ctest --output-on-failure -L windows

test: test-unit test-asan test-tsan

# libFuzzer over the host session, composition files, the render command's
# options and image files, FUZZ_SECONDS each; findings land in build-fuzz/, new inputs in
# build-fuzz/corpus-TARGET.
FUZZ_TARGETS = voxamere_fuzz comp_file_fuzz cli_options_fuzz image_file_fuzz
# $(call run-fuzzer,TARGET,SEED CORPUS,OPTIONS)
define run-fuzzer
	mkdir -p build-fuzz/corpus-$(1)
	$(SANITIZER_ENV) build-fuzz/fuzz/$(1) -jobs=$(JOBS) -workers=$(JOBS) \
	  -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -artifact_prefix=build-fuzz/$(1)- \
	  $(3) build-fuzz/corpus-$(1) $(2)
endef

fuzz: deps
	$(CMAKE) -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DVOX_FUZZ=ON -DVOX_SANITIZE=address -DVOX_BUILD_BENCH=OFF \
	  -DVOX_WINDOWS_TESTS=OFF
	$(CMAKE) --build build-fuzz --target $(FUZZ_TARGETS)
	$(call run-fuzzer,voxamere_fuzz,fuzz/corpus,-max_len=800 -timeout=20)
	$(call run-fuzzer,comp_file_fuzz,fuzz/corpus_comp_file,-max_len=4096 -timeout=10 -dict=fuzz/comp_file.dict)
	$(call run-fuzzer,cli_options_fuzz,fuzz/corpus_cli_options,-max_len=512 -timeout=10 -dict=fuzz/cli_options.dict)
	$(call run-fuzzer,image_file_fuzz,fuzz/corpus_image_file,-max_len=8192 -timeout=10 -malloc_limit_mb=1024)

bench: build
	$(BUILD)/bench/vox_bench_render
	$(BUILD)/bench/vox_bench_smoothing
	$(BUILD)/bench/vox_bench_many_lights
	$(BUILD)/bench/vox_bench_sequence
	node bench/preview_latency.mjs $(BUILD)/cli/voxamere examples

# The bundled examples and the README's pictures made from them (examples/demo.sh).
demo: renderer
	sh examples/demo.sh $(BUILD)/cli/voxamere $(BUILD)/cli/vox_make_examples $(BUILD)/demo
	@echo "Rendered into $(BUILD)/demo: default.png, spot.png, sequence/ and the README's pictures"

# The renderer to $(PREFIX)/bin, the Linux module to $(PREFIX)/lib/voxamere,
# the examples to $(PREFIX)/share/voxamere/examples and the OpenFX bundle to
# $(OFX_PLUGIN_DIR).
install: renderer
	$(call install_sudo,$(PREFIX)) $(CMAKE) --install $(BUILD) --prefix $(PREFIX)
	$(call install_sudo,$(OFX_PLUGIN_DIR)) $(CMAKE) --install $(BUILD) --component ofx_bundle \
	  --prefix $(OFX_PLUGIN_DIR)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-*
