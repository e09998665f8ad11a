# Kestrane: make run · make test · make bench · make build · make install · make package · make release
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test test-native test-ui test-e2e bench format install-desktop-entry \
	install package release clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

install-desktop-entry: build
	@packaging/install-desktop-entry $(abspath $(BUILD))/shell/kestrane

run: build install-desktop-entry
	@scripts/run $(BUILD)

# Installs the stripped executable, desktop entry, icons and metainfo under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip --prefix "$(PREFIX)"

# The Debian package and the per-user archive, in $(BUILD)/packages.
package: build
	@cmake --build $(BUILD) --target kestrane-packages

# A signed release laid out for the release storage: packaging/release --help.
RELEASE_DIR ?= release
RELEASE_BUILD ?= build-release
release: setup
	@packaging/release --key "$(RELEASE_KEY)" --url "$(RELEASE_URL)" --out "$(RELEASE_DIR)" \
		--build "$(RELEASE_BUILD)" $(if $(RELEASE_NOTES),--notes "$(RELEASE_NOTES)") -- $(CMAKE_FLAGS)

# Native unit and desktop tests (CTest), the UI unit tests (Vitest) and end-to-end tests
# (Playwright), with the time of each stage and one closing line "N passed, N failed, N skipped". The script
# sets up and configures itself (make configure), so that the UI's unit tests run meanwhile.
test:
	@scripts/test $(BUILD)

test-native:
	@cd $(BUILD) && ctest --output-on-failure --timeout 600

test-ui:
	@cd ui && npm test --silent

test-e2e:
	@cd ui && KESTRANE_DEVSERVICE=$(abspath $(BUILD))/devservice/kestrane-devservice npm run --silent e2e

bench: build
	@bench/run $(BUILD)

# Lays out the C++ sources as .clang-format says (make test checks it).
format:
	@scripts/format

clean:
	rm -rf $(BUILD) $(BUILD)-release-road $(RELEASE_BUILD) ui/dist ui/dist-ssr
