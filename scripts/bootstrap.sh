#!/usr/bin/env bash
# Installs everything the client needs to build and test on Debian 12.
# Idempotent: packages already present are not reinstalled, and raylib and
# miniaudio are fetched and built once into a cache outside the repository.
set -euo pipefail

CACHE_DIR="${QUILLMERE_DEPS_DIR:-$HOME/.cache/quillmere-deps}"
RAYLIB_KEY="raylib-6.0-sdl-static-1"
MINIAUDIO_KEY="miniaudio-1"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libsdl2-dev libgl-dev libx11-dev libcurl4-openssl-dev liblodepng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool python3 ca-certificates debian-archive-keyring desktop-file-utils lintian man-db gdb
  gettext appstream
  util-linux
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local pkg
  for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      echo "$pkg"
    fi
  done
}

install_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  echo "[bootstrap] installing the missing Debian packages:" $missing
  as_root apt-get update -q
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

# A private apt configuration that sees Debian unstable, used only to fetch
# raylib's source and miniaudio's header; the system's sources stay untouched.
SID_DIR="$CACHE_DIR/apt-sid"
sid_apt() {
  apt-get -o Dir::Etc::sourcelist="$SID_DIR/$1.list" -o Dir::Etc::sourceparts=- \
          -o Dir::State::Lists="$SID_DIR/lists-$1" -o Dir::Cache::archives="$SID_DIR/archives" \
          -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1 "${@:2}"
}

# The Debian archive the machine's own apt sources use, from the deb822
# .sources files or else from sources.list, so that the private configuration
# goes through the same mirror or proxy. Security archives carry no unstable
# suite and are passed over; so are disabled stanzas.
debian_archive() {
  local sources_dir="${1:-/etc/apt/sources.list.d}" sources_list="${2:-/etc/apt/sources.list}"
  local found=""
  local files=("$sources_dir"/*.sources)
  if [ -e "${files[0]}" ]; then
    found=$(awk '
      function stanza_end() {
        if (!done && types ~ /(^|[ \t])deb([ \t]|$)/ && enabled != "no")
          for (i = 1; i <= n && !done; i++) if (uri[i] !~ /security/) { print uri[i]; done = 1 }
        types = ""; enabled = ""; n = 0
      }
      /^[ \t]*$/ { stanza_end(); next }
      /^#/ { next }
      tolower($1) == "types:" { types = $0 }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uri[++n] = $i }
      END { stanza_end() }' "${files[@]}")
  fi
  if [ -z "$found" ] && [ -f "$sources_list" ]; then
    found=$(sed -E 's/\[[^]]*\]//' "$sources_list" |
      awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }')
  fi
  echo "$found"
}

prepare_sid_apt() {
  mkdir -p "$SID_DIR/lists-src/partial" "$SID_DIR/lists-bin/partial" "$SID_DIR/archives/partial"
  local archive
  archive=$(debian_archive)
  if [ -z "$archive" ]; then
    echo "[bootstrap] no Debian archive in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list:" \
         "configure one (a mirror or proxy will do) so that raylib and miniaudio can be fetched" >&2
    exit 1
  fi
  echo "[bootstrap] using the Debian archive $archive"
  local line="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive sid main"
  echo "deb-src $line" > "$SID_DIR/src.list"
  echo "deb $line" > "$SID_DIR/bin.list"
}

build_raylib() {
  local prefix="$CACHE_DIR/$RAYLIB_KEY"
  [ -f "$prefix/lib/libraylib.a" ] && return 0
  echo "[bootstrap] fetching raylib 6's source and building it as a static library (once, about a minute)"
  prepare_sid_apt
  sid_apt src update -q
  local work="$CACHE_DIR/raylib-src"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && sid_apt src source --download-only raylib) || true
  local orig
  orig=$(ls "$work"/raylib_6*.orig.tar.* 2>/dev/null | head -n1 || true)
  if [ -z "$orig" ]; then
    echo "[bootstrap] raylib 6 source tarball not found" >&2
    exit 1
  fi
  mkdir -p "$work/src"
  tar -xf "$orig" -C "$work/src" --strip-components=1
  cmake -S "$work/src" -B "$work/build" -DPLATFORM=SDL -DBUILD_EXAMPLES=OFF \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DCMAKE_C_FLAGS="-DSUPPORT_FILEFORMAT_JPG=1 -DSUPPORT_MODULE_RAUDIO=0 -DSUPPORT_SCREEN_CAPTURE=0" \
        -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/configure.log"
  cmake --build "$work/build" -j"$(nproc)" > "$work/build.log"
  cmake --install "$work/build" > "$work/install.log"
  # cgltf's header is needed by the client to check models before raylib loads them.
  mkdir -p "$prefix/include/external"
  cp "$work/src/src/external/cgltf.h" "$prefix/include/external/" 2>/dev/null || true
  rm -rf "$work"
}

fetch_miniaudio() {
  local prefix="$CACHE_DIR/$MINIAUDIO_KEY"
  [ -f "$prefix/include/miniaudio.h" ] && return 0
  echo "[bootstrap] fetching miniaudio's header (once)"
  prepare_sid_apt
  sid_apt bin update -q
  local work="$CACHE_DIR/miniaudio-dl"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && sid_apt bin download libminiaudio-dev)
  dpkg-deb -x "$work"/libminiaudio-dev_*.deb "$work/x"
  local header
  header=$(find "$work/x" -name miniaudio.h | head -n1)
  mkdir -p "$prefix/include"
  cp "$header" "$prefix/include/miniaudio.h"
  rm -rf "$work"
}

main() {
  install_packages
  mkdir -p "$CACHE_DIR"
  build_raylib
  fetch_miniaudio
  echo "$CACHE_DIR/$RAYLIB_KEY" > "$CACHE_DIR/raylib.path"
  echo "$CACHE_DIR/$MINIAUDIO_KEY" > "$CACHE_DIR/miniaudio.path"
  echo "[bootstrap] dependencies ready in $CACHE_DIR ($SECONDS s)"
}

# Sourced (by the tests) it only defines its functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main
fi
