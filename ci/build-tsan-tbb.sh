#!/usr/bin/env bash
# Build oneTBB from Debian's source package with ThreadSanitizer instrumentation
# and install it into a private prefix.
#
# Why: Debian's binary libtbb is not instrumented, so TSan cannot see the
# synchronisation inside it and reports races on data that TBB hands between
# worker threads correctly. Linking a TSan build against this prefix instead
# removes those false reports while real races in our code are still reported.
#
# Usage:  ci/build-tsan-tbb.sh [PREFIX]        (run as root; Debian 12)
#   PREFIX defaults to $PWD/build-tsan-tbb/prefix. The last line printed is
#   the prefix. A prefix that already holds a finished build with a matching
#   stamp is left alone, so the script is cheap to call on every CI run.
#
# Environment:
#   CC, CXX            compilers (default gcc, g++). They must be the ones the
#                      TSan program is built with: the instrumented library
#                      and the program have to share one TSan runtime
#                      (g++ links the shared libtsan; clang links its own
#                      static copy into the executable, and two runtimes in
#                      one process do not work).
#   TSAN_TBB_WORKDIR   where the source is unpacked and built
#                      (default: a fresh directory under /tmp, removed after).
#   JOBS               parallel build jobs (default: nproc).
#
# Consuming the prefix from CMake:
#   cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#         -DCMAKE_CXX_COMPILER=g++ \
#         -DCMAKE_CXX_FLAGS=-fsanitize=thread \
#         -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
#         -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
#         -DCMAKE_PREFIX_PATH=PREFIX            (or -DTBB_DIR=PREFIX/lib/cmake/TBB)
#   CMake gives binaries in the build tree a RUNPATH to PREFIX/lib, so tests
#   run from the build tree load the instrumented libtbb. Anything else (an
#   installed binary, a hand-built one) needs LD_LIBRARY_PATH=PREFIX/lib or
#   -Wl,-rpath,PREFIX/lib; otherwise the dynamic loader silently picks
#   Debian's /usr/lib/x86_64-linux-gnu/libtbb.so.12 and the false reports
#   come back. `ldd ./binary | grep tbb` shows which one is used.
#
# Kernel gotcha: GCC 12's TSan runtime aborts at start-up with
#   "FATAL: ThreadSanitizer: unexpected memory mapping" when the kernel uses
#   more than 28 bits of mmap randomisation (vm.mmap_rnd_bits=32 is the
#   default on some newer distribution kernels). Workarounds, either one:
#     sysctl -w vm.mmap_rnd_bits=28
#     setarch "$(uname -m)" -R ./program      (or: setarch ... -R ctest ...)
#   This script checks that a TSan program starts and says which to use.
set -euo pipefail

PREFIX=${1:-$PWD/build-tsan-tbb/prefix}
CC=${CC:-gcc}
CXX=${CXX:-g++}
JOBS=${JOBS:-$(nproc)}
SRC_PKG=onetbb

log() { printf '[build-tsan-tbb] %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || die "must run as root (it installs packages and edits apt sources)"
mkdir -p "$PREFIX"
PREFIX=$(cd "$PREFIX" && pwd)
STAMP=$PREFIX/.tsan-tbb-stamp

export DEBIAN_FRONTEND=noninteractive

apt_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        log "installing: ${missing[*]}"
        apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
            { apt-get update >&2 && apt-get install -y --no-install-recommends "${missing[@]}" >&2; }
    fi
}

# Compiler identity goes into the stamp: a prefix built by another compiler
# (another TSan runtime) must be rebuilt, not reused.
compiler_id() {
    command -v "$CXX" >/dev/null 2>&1 || { echo "missing"; return; }
    "$CXX" --version | head -n1
}

# Check that a TSan-instrumented program can start on this kernel.
check_tsan_runs() {
    local d
    d=$(mktemp -d /tmp/tsan-probe.XXXXXX)
    printf '#include <thread>\nint main(){std::thread t([]{});t.join();return 0;}\n' >"$d/p.cpp"
    if ! "$CXX" -fsanitize=thread -pthread "$d/p.cpp" -o "$d/p" 2>"$d/err"; then
        cat "$d/err" >&2; rm -rf "$d"
        die "$CXX cannot build a -fsanitize=thread program (is libtsan installed?)"
    fi
    if "$d/p" >"$d/out" 2>&1; then
        log "TSan programs run on this kernel"
    elif grep -q 'unexpected memory mapping' "$d/out" &&
         setarch "$(uname -m)" -R "$d/p" >/dev/null 2>&1; then
        log "WARNING: TSan programs abort on this kernel (vm.mmap_rnd_bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null))."
        log "WARNING: run them under 'setarch $(uname -m) -R' or set 'sysctl -w vm.mmap_rnd_bits=28'."
    else
        cat "$d/out" >&2
        log "WARNING: a TSan-instrumented test program failed to run (output above)"
    fi
    rm -rf "$d"
}

installed_version() {
    dpkg-query -W -f='${Version}' libtbb-dev 2>/dev/null || true
}

stamp_content() {
    printf 'source=%s %s\ncompiler=%s\nsanitize=thread\n' "$SRC_PKG" "$1" "$(compiler_id)"
}

# ---- 0. already built? --------------------------------------------------------
if [[ -f $STAMP && -f $PREFIX/lib/cmake/TBB/TBBConfig.cmake ]] &&
   compgen -G "$PREFIX/lib/libtbb.so.*" >/dev/null; then
    built_ver=$(sed -n 's/^source=[^ ]* //p' "$STAMP")
    if [[ "$(stamp_content "$built_ver")" == "$(cat "$STAMP")" ]]; then
        log "already built ($SRC_PKG $built_ver, $(compiler_id)); nothing to do"
        echo "$PREFIX"
        exit 0
    fi
    log "prefix was built by another compiler or setup; rebuilding"
fi
rm -f "$STAMP"

# ---- 1. deb-src entries for the suites already configured --------------------
# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || die "cannot tell the Debian codename from /etc/os-release"
SRC_LIST=/etc/apt/sources.list.d/tsan-tbb-deb-src.sources

have_deb_src() {
    # deb822 files with a Types line naming deb-src, or one-line deb-src entries.
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] && grep -Eqi '^Types:.*\bdeb-src\b' "$f" && return 0
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
    done
    return 1
}

# Emit a deb-src stanza for each "deb" stanza / line whose suite belongs to
# this release (codename, codename-updates, codename-security, ...).
# Third-party repositories with other suite names are left out: they rarely
# carry sources and would make `apt-get update` fail.
make_deb_src() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f && $f != "$SRC_LIST" ]] || continue
        awk -v code="$codename" '
            function flush(   i, n, s, keep, out) {
                if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled !~ /^[ \t]*no/) {
                    n = split(suites, s, /[ \t]+/); keep = ""
                    for (i = 1; i <= n; i++)
                        if (s[i] == code || index(s[i], code "-") == 1) keep = keep " " s[i]
                    if (keep != "" && uris != "") {
                        out = "Types: deb-src\nURIs: " uris "\nSuites:" keep "\nComponents: " comps
                        if (signed != "") out = out "\nSigned-By: " signed
                        print out "\n"
                    }
                }
                types = uris = suites = comps = signed = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ {                    # continuation, e.g. an inline key
                if (key == "signed-by:") signed = signed "\n" $0
                next
            }
            {
                key = tolower($1); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
                if (key == "types:") types = val
                else if (key == "uris:") uris = val
                else if (key == "suites:") suites = val
                else if (key == "components:") comps = val
                else if (key == "signed-by:") signed = val
                else if (key == "enabled:") enabled = val
            }
            END { flush() }
        ' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] || continue
        awk -v code="$codename" '
            $1 != "deb" { next }
            {
                opts = ""; i = 2
                if ($2 ~ /^\[/) {          # [ option=value ... ]
                    while (i <= NF) { opts = opts (opts == "" ? "" : " ") $i; if ($i ~ /\]$/) { i++; break }; i++ }
                }
                uri = $i; suite = $(i + 1); comps = ""
                for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
                if (suite != code && index(suite, code "-") != 1) next
                signed = ""
                if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
                out = "Types: deb-src\nURIs: " uri "\nSuites: " suite "\nComponents: " comps
                if (signed != "") out = out "\nSigned-By: " signed
                print out "\n"
            }
        ' "$f"
    done
}

if ! have_deb_src; then
    entries=$(make_deb_src)
    [[ -n $entries ]] || die "no 'deb' entry for $codename found in the apt sources"
    log "adding deb-src entries in $SRC_LIST"
    printf '# Source entries for building an instrumented libtbb (ci/build-tsan-tbb.sh).\n%s\n' "$entries" >"$SRC_LIST"
    apt-get update >&2
elif ! apt-cache showsrc "$SRC_PKG" 2>/dev/null | grep -q '^Version:'; then
    apt-get update >&2
fi

# ---- 2. tools -----------------------------------------------------------------
# Only what the cmake build needs; the package's full build-dep list (docs,
# python bindings, hwloc for tbbbind) is not needed for libtbb itself.
apt_install dpkg-dev xz-utils cmake make g++ libtsan2
command -v "$CXX" >/dev/null || die "compiler $CXX not found"
check_tsan_runs

# ---- 3. source ---------------------------------------------------------------
# Prefer the source of the same version as the installed binary package, so
# headers and behaviour match what a non-TSan build of the project sees.
want=$(installed_version)
available=$(apt-cache showsrc "$SRC_PKG" 2>/dev/null | sed -n 's/^Version: //p')
[[ -n $available ]] || die "apt knows no source package $SRC_PKG (deb-src missing?)"
if [[ -n $want ]] && grep -qxF "$want" <<<"$available"; then
    version=$want
else
    version=$(head -n1 <<<"$available")
    log "installed libtbb-dev (${want:-none}) has no matching source; using $version"
fi

cleanup_work=0
if [[ -n ${TSAN_TBB_WORKDIR:-} ]]; then
    WORK=$TSAN_TBB_WORKDIR
    mkdir -p "$WORK"
else
    WORK=$(mktemp -d /tmp/tsan-tbb.XXXXXX)
    cleanup_work=1
fi
WORK=$(cd "$WORK" && pwd)
((cleanup_work)) && trap 'rm -rf "$WORK"' EXIT
# apt drops privileges to the _apt user for downloads; let it write here so
# it does not fall back to an unsandboxed download with a warning.
mkdir -p "$WORK/dl"
if id _apt >/dev/null 2>&1; then chown _apt "$WORK/dl"; fi

log "fetching $SRC_PKG $version into $WORK"
(cd "$WORK/dl" && apt-get source --download-only "$SRC_PKG=$version" >&2)
dscs=("$WORK"/dl/"${SRC_PKG}"_*.dsc)
[[ -f ${dscs[0]} ]] || die "apt-get source left no .dsc in $WORK/dl"
dsc=${dscs[0]}
rm -rf "$WORK/src"
# Applies Debian's patches; no signature check needed, apt verified the files.
dpkg-source --no-check -x "$dsc" "$WORK/src" >&2

# ---- 4. build ----------------------------------------------------------------
# TBB_STRICT=OFF: upstream turns warnings into errors, and GCC warns (-Wtsan)
# that TSan does not model std::atomic_thread_fence, which TBB's internal
# sleep/wake-up code uses; -Wno-tsan keeps that one warning out of the log.
log "configuring with $CXX ($(compiler_id))"
rm -rf "$WORK/build"
cmake -S "$WORK/src" -B "$WORK/build" \
    -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-Wno-tsan \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DTBB_SANITIZE=thread \
    -DTBB_TEST=OFF \
    -DTBB_EXAMPLES=OFF \
    -DTBB_STRICT=OFF \
    -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON \
    >&2
cmake --build "$WORK/build" --parallel "$JOBS" >&2

# ---- 5. install --------------------------------------------------------------
cmake --install "$WORK/build" >&2
[[ -f $PREFIX/lib/cmake/TBB/TBBConfig.cmake ]] || die "install did not produce lib/cmake/TBB"
compgen -G "$PREFIX/lib/libtbb.so.*" >/dev/null || die "install did not produce libtbb"
objdump -p "$PREFIX"/lib/libtbb.so.*.* 2>/dev/null | grep -q 'NEEDED.*libtsan' ||
    nm -D "$PREFIX"/lib/libtbb.so.*.* | grep -q '__tsan_' ||
    die "installed libtbb is not instrumented"

stamp_content "$version" >"$STAMP"
log "installed $SRC_PKG $version with ThreadSanitizer into $PREFIX"
echo "$PREFIX"
