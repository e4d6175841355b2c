#!/usr/bin/env bash
# `make deb`: the Debian packages mobiczat, mobiczat-okno and mobiczat-server, built the Debian way
# (dpkg-buildpackage over debian/) from a copy of the tree in build-deb/, so that the build's
# leftovers and the packages stay out of the sources and out of the folder above. Then the
# checks: lintian reports no errors, each package holds the files it must, the terminal
# client depends on no desktop library, and the programs, unpacked into a scratch root with
# dpkg, answer --version with the build's version. The
# .deb files are copied to the top of the tree (`apt install ./mobiczat*_*.deb`).
#
# Nothing is installed on this machine: the scratch root is a folder of build-deb/, and the
# packages' maintainer scripts (which would enable the service) are not run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build-deb
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
jobs=${JOBS:-$(nproc)}

rm -rf "$out"
mkdir -p "$out/mobiczat-$version"
tar -c --exclude=./.git --exclude='./build*' --exclude='./mobiczat*.deb' --exclude=./fuzz-corpus . |
  tar -x -C "$out/mobiczat-$version"
started=$(date +%s)
(cd "$out/mobiczat-$version" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
  tail -n 40 "$out/build.log" >&2
  echo "make deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
echo "make deb: built in $(($(date +%s) - started)) s"

client=$out/mobiczat_${version}_${arch}.deb
window=$out/mobiczat-okno_${version}_${arch}.deb
server=$out/mobiczat-server_${version}_${arch}.deb
fault=0

# lintian: errors fail; warnings are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$out/mobiczat_${version}_${arch}.changes"; then
  echo "make deb: lintian reports errors" >&2
  fault=1
fi

expect_files() {
  local deb=$1
  shift
  local listing
  listing=$(dpkg -c "$deb" | awk '{print $1, $NF}')
  for entry in "$@"; do
    local mode=${entry%% *} path=${entry#* }
    if ! grep -qx -- "$mode \\./$path" <<<"$listing"; then
      echo "make deb: $(basename "$deb") lacks $path (mode $mode)" >&2
      fault=1
    fi
  done
}
expect_files "$client" \
  "-rwxr-xr-x usr/bin/mobiczat" \
  "-rw-r--r-- usr/share/man/man1/mobiczat.1.gz" \
  "-rw-r--r-- usr/share/doc/mobiczat/README.md.gz" \
  "-rw-r--r-- usr/share/doc/mobiczat/copyright"
expect_files "$window" \
  "-rwxr-xr-x usr/bin/mobiczat-okno" \
  "-rw-r--r-- usr/share/man/man1/mobiczat-okno.1.gz" \
  "-rw-r--r-- usr/share/doc/mobiczat-okno/copyright"
expect_files "$server" \
  "-rwxr-xr-x usr/sbin/mobiczat-server" \
  "-rw-r--r-- usr/share/man/man8/mobiczat-server.8.gz" \
  "-rw-r--r-- usr/share/doc/mobiczat-server/README.md.gz" \
  "-rw-r--r-- usr/share/doc/mobiczat-server/examples/demo-accounts.txt" \
  "-rw-r--r-- lib/systemd/system/mobiczat-server.service" \
  "-rw------- etc/mobiczat-server/accounts.txt"
if ! dpkg-deb -I "$server" conffiles | grep -qx /etc/mobiczat-server/accounts.txt; then
  echo "make deb: /etc/mobiczat-server/accounts.txt is not a conffile" >&2
  fault=1
fi

# The terminal client is what one installs on a machine reached by ssh: nothing of SDL, X11,
# Wayland or GL in its dependencies (the window client has them).
depends=$(dpkg-deb -f "$client" Depends)
if grep -Eq '(^|[ ,])lib(sdl|x[a-z0-9]|wayland|gl1|glx|egl|drm|gbm|decor|pulse)|fonts-' <<<"$depends"; then
  echo "make deb: mobiczat depends on a desktop library: $depends" >&2
  fault=1
fi
if ! grep -Eiq 'libsdl2' <<<"$(dpkg-deb -f "$window" Depends)"; then
  echo "make deb: mobiczat-okno does not depend on SDL2: $(dpkg-deb -f "$window" Depends)" >&2
  fault=1
fi

# A scratch root with a dpkg database of its own: dpkg unpacks the packages into it (the
# libraries they need come from this machine, so their dependencies are not asked for).
root=$out/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --unpack "$client" "$window" "$server" >"$out/unpack.log" 2>&1 || {
  cat "$out/unpack.log" >&2
  echo "make deb: dpkg could not unpack the packages into $root" >&2
  fault=1
}
for program in usr/bin/mobiczat usr/bin/mobiczat-okno usr/sbin/mobiczat-server; do
  name=$(basename "$program")
  said=$("$root/$program" --version 2>&1) || true
  if [ "$said" != "$name $version" ]; then
    echo "make deb: $program --version says \"$said\", not \"$name $version\"" >&2
    fault=1
  fi
done
# mobiczat --okno hands over to the mobiczat-okno beside it, which (with no display here) says so.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH=/nonexistent "$root/usr/bin/mobiczat" --okno 2>&1 </dev/null) && status=0 || status=$?
if [ $status -ne 1 ] || ! grep -Eq "otworzy(ć|c) okna" <<<"$said"; then
  echo "make deb: mobiczat --okno did not start the packaged mobiczat-okno (exit $status): $said" >&2
  fault=1
fi
for page in usr/share/man/man1/mobiczat.1.gz usr/share/man/man1/mobiczat-okno.1.gz usr/share/man/man8/mobiczat-server.8.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$root/$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "make deb: man warns on $page: $warnings" >&2
    fault=1
  fi
done
# The packaged unit names the packaged program; verify sees it through a copy whose program
# is the one unpacked in the scratch root (systemd-analyze looks the program up on this machine).
unit=$root/lib/systemd/system/mobiczat-server.service
if ! grep -q '^ExecStart=/usr/sbin/mobiczat-server ' "$unit"; then
  echo "make deb: the packaged unit does not start /usr/sbin/mobiczat-server" >&2
  fault=1
fi
if command -v systemd-analyze >/dev/null 2>&1; then
  mkdir -p "$out/unit-check"
  sed "s|^ExecStart=/usr/sbin/|ExecStart=$root/usr/sbin/|" "$unit" >"$out/unit-check/mobiczat-server.service"
  scripts/check_unit.sh "$out/unit-check/mobiczat-server.service" >/dev/null || {
    scripts/check_unit.sh "$out/unit-check/mobiczat-server.service" >&2
    fault=1
  }
fi

cp "$client" "$window" "$server" "$top/"
built="$(basename "$client"), $(basename "$window") and $(basename "$server")"
if [ $fault -ne 0 ]; then
  echo "make deb: the packages are built ($built) but fail their checks" >&2
  exit 1
fi
echo "make deb: $built are built and checked (in $(($(date +%s) - started)) s)"
