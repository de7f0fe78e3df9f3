# make                        build build/reelknit
# make install PREFIX=<dir>   build and install under <dir> (default /usr/local)
# make deb                    build the Debian package out/reelknit_<version>_<arch>.deb
# make test-package           build the package and check it (tests/install/package_test.sh)
# make check                  set up; fuzz pass, ASan+UBSan suite, TSan run, package check, plain suite
# make test-tsan              the suite but its signal tests under ThreadSanitizer
# make demo                   set up, build, join two generated clips
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
CTEST_FLAGS = --output-on-failure --timeout 900 -j$(JOBS)
# A plain build does not stop on a warning (a newer compiler may add some);
# the test targets, and so make check and CI, treat warnings as errors.
CONFIGURE = cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

.PHONY: all build build-all install deb test-package check test test-asan test-tsan fuzz demo setup clean

all: build

build:
	$(CONFIGURE) -DRK_WERROR=OFF
	cmake --build build -j$(JOBS) --target reelknit

build-all:
	$(CONFIGURE) -DRK_WERROR=ON
	cmake --build build -j$(JOBS)

# DESTDIR, when set, is put before PREFIX (for packaging).
install:
	$(CONFIGURE) -DRK_WERROR=OFF -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX))
	cmake --build build -j$(JOBS) --target rk_install_files
	cmake --install build

setup:
	scripts/setup

# The package is built by dpkg-buildpackage from debian/ (its own build in
# build-deb/); the .deb and the build's records go to out/.
DEB_VERSION = $(shell dpkg-parsechangelog -S Version)
DEB_ARCH = $(shell dpkg-architecture -qDEB_HOST_ARCH)
DEB_NAME = reelknit_$(DEB_VERSION)_$(DEB_ARCH)
deb: setup
	mkdir -p out
	rm -f out/reelknit_*.deb out/reelknit_*.buildinfo out/reelknit_*.changes
	RK_DEB_DESTDIR=$(CURDIR)/out DEB_BUILD_OPTIONS="terse $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -b --no-sign -j$(JOBS) \
	  --buildinfo-file=out/$(DEB_NAME).buildinfo --buildinfo-option=-u$(CURDIR)/out \
	  --changes-file=out/$(DEB_NAME).changes --changes-option=-u$(CURDIR)/out
	@echo "package: out/$(DEB_NAME).deb"

# Builds the package and checks it: contents, lintian, the unpacked tool,
# and (as root on CI, or with RK_PACKAGE_INSTALL=1) apt install and remove.
test-package: deb
	tests/install/package_test.sh out/$(DEB_NAME).deb

test: build-all
	cd build && ctest $(CTEST_FLAGS)

# The sanitizer runtime misreads glibc's dynamic TLS blocks of libraries
# opened at run time (the codec module and what it pulls in) and its leak
# checker then crashes at exit; not intercepting __tls_get_addr avoids that.
ASAN_TEST_OPTIONS = intercept_tls_get_addr=0

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DRK_SANITIZE=ON -DRK_WERROR=ON
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=$(ASAN_TEST_OPTIONS) ctest $(CTEST_FLAGS)

test-tsan:
	JOBS=$(JOBS) scripts/test-tsan

fuzz:
	if [ -x scripts/run-fuzz ]; then scripts/run-fuzz; fi

# The plain suite runs last, so that the run closes with its CTest summary.
check: setup
	$(MAKE) --no-print-directory fuzz
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory test-package
	$(MAKE) --no-print-directory test

demo: setup build
	scripts/demo

clean:
	rm -rf build build-asan build-tsan build-deb out debian/reelknit debian/.debhelper debian/files debian/debhelper-build-stamp debian/*.substvars debian/*.debhelper.log
