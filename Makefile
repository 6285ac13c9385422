# The two commands of the README: `make run` and `make test`. Both install what is missing,
# configure and build first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=


.PHONY: all deps configure build run test clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/quillmere

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel 2

clean:
	rm -rf $(BUILD_DIR)
