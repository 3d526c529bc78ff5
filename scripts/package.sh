#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (Debian 12) the Debian way, with dpkg-buildpackage from a clean
# copy of the sources, checks them with lintian (pedantic) and hardening-check and leaves them
# in build-deb/:
#   build-deb/ravelind-cli_VERSION_ARCH.deb  the command line, without Qt
#   build-deb/ravelind_VERSION_ARCH.deb      the window (depends on ravelind-cli)
# with their debug symbols, .changes and .buildinfo. The test suite is not run again here
# (scripts/test.sh runs it); DEB_BUILD_OPTIONS=nocheck also leaves the tests unbuilt.
# Install both with: sudo apt-get install ./build-deb/ravelind*_VERSION_ARCH.deb
# The browser version goes beside them as build-deb/ravelind-web_VERSION.tar.gz: the site of
# build/web/site for any web host (docs/web.md names the headers it must send).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir=$root/build-deb

bash "$root/scripts/setup.sh" build-essential debhelper dpkg-dev lintian devscripts

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
project_version=$(sed -n 's/^project(Ravelind VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [[ "$version" != "$project_version" ]]; then
  echo "debian/changelog ($version) and CMakeLists.txt ($project_version) differ" >&2
  exit 1
fi

# dpkg-buildpackage writes into debian/ and next to the source tree, so it builds a copy.
stage=$out_dir/stage
rm -rf "$stage"
mkdir -p "$stage/ravelind-$version"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 cp --parents -t "$stage/ravelind-$version")
else
  tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$stage/ravelind-$version" -xf -
fi

export DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}"
(cd "$stage/ravelind-$version" && dpkg-buildpackage -b -us -uc -Pnocheck)

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes=ravelind_${version}_${arch}.changes
rm -f "$out_dir"/ravelind*_"${version}"_"${arch}".*
# The packages, their debug symbols (*-dbgsym), .changes and .buildinfo.
mv "$stage"/*.deb "$stage/$changes" "$stage"/*.buildinfo "$out_dir/"
rm -rf "$stage"

# Every tag fails the build, down to the pedantic ones.
lintian --pedantic --info --display-info --fail-on error,warning,info,pedantic "$out_dir/$changes"

# The command line's package must not pull in Qt.
cli_deb=$out_dir/ravelind-cli_${version}_${arch}.deb
if dpkg-deb -f "$cli_deb" Depends | grep -qi qt; then
  echo "ravelind-cli depends on Qt: $(dpkg-deb -f "$cli_deb" Depends)" >&2
  exit 1
fi

# Debian 12 builds nothing with control-flow protection (dpkg-buildflags has no such flag and
# the C library's start files lack it; /usr/bin/ls fails that check too): all other checks.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "$out_dir"/ravelind_"${version}"_"${arch}".deb "$cli_deb"; do
  dpkg-deb -x "$deb" "$unpacked"
done
hardening-check --nocfprotection "$unpacked"/usr/bin/ravelind "$unpacked"/usr/bin/ravelind-cli
echo "$out_dir/ravelind-cli_${version}_${arch}.deb"
echo "$out_dir/ravelind_${version}_${arch}.deb"

# The site, built in the developer's build tree, packed the same way every time.
build_dir=${BUILD_DIR:-$root/build}
[[ -f "$build_dir/CMakeCache.txt" ]] || bash "$root/scripts/build.sh" >&2
cmake --build "$build_dir" --target ravelind_web_site >&2
site=$out_dir/ravelind-web_${version}.tar.gz
tar -C "$build_dir/web/site" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
  --transform "s,^\.,ravelind-web-${version}," -cf - . | gzip -9n >"$site"
echo "$site"
