# Entry points for people and CI: `make demo` and `make test` set everything up.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE    ?= cmake
GENERATOR = -G Ninja

# Debian packages the build, the tests and the tools need.
PACKAGES = cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
           libbenchmark-dev valgrind libtbb-dev libopenimageio-dev openimageio-tools \
           libcli11-dev nlohmann-json3-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
           wine64 icoutils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test test-unit test-asan test-tsan test-windows demo bench fuzz format clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

build: deps
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-unit

demo: build
	mkdir -p $(BUILD)/demo
	$(BUILD)/tools/voxamere render examples/input.png --drop examples/drop.png -o $(BUILD)/demo/default.png
	$(BUILD)/tools/voxamere render examples/input.png --drop examples/drop.png \
	  --comp examples/spot.json --quality high -o $(BUILD)/demo/spot.png
	@echo "Rendered: $(BUILD)/demo/default.png and $(BUILD)/demo/spot.png"

clean:
	rm -rf build build-*
