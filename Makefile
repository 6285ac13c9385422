# The commands of the README: `make run`, `make test` and `make package`. Each installs what
# is missing, configures and builds first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=


.PHONY: all deps configure build run test package clean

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

# The Debian package of what was just built: $(BUILD_DIR)/quillmere_<version>_<arch>.deb.
package: build
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf $(BUILD_DIR)
