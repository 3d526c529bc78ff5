#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package (Debian 12) the Debian way, with dpkg-buildpackage from a clean
# copy of the sources, checks it with lintian and leaves it in build-deb/:
#   build-deb/ravelind_VERSION_ARCH.deb (with its .changes and .buildinfo)
# The test suite is not run again here (scripts/test.sh runs it); DEB_BUILD_OPTIONS=nocheck
# also leaves the tests unbuilt. Install with: sudo apt-get install ./build-deb/ravelind_*.deb
# The browser version goes beside it as build-deb/ravelind-web_VERSION.tar.gz: the site of
# build/web/site for any web host (docs/web.md names the headers it must send).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir=$root/build-deb

bash "$root/scripts/setup.sh" build-essential debhelper dpkg-dev lintian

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
deb=ravelind_${version}_${arch}.deb
rm -f "$out_dir"/ravelind*_"${version}"_"${arch}".*
# The package, its debug symbols (ravelind-dbgsym), .changes and .buildinfo.
mv "$stage"/*.deb "$stage/$changes" "$stage"/*.buildinfo "$out_dir/"
rm -rf "$stage"

# Errors and warnings fail the build; informational tags are shown.
lintian --info --display-info --fail-on error,warning "$out_dir/$changes"

# The site, built in the developer's build tree, packed the same way every time.
build_dir=${BUILD_DIR:-$root/build}
[[ -f "$build_dir/CMakeCache.txt" ]] || bash "$root/scripts/build.sh" >&2
cmake --build "$build_dir" --target ravelind_web_site >&2
site=$out_dir/ravelind-web_${version}.tar.gz
tar -C "$build_dir/web/site" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
  --transform "s,^\.,ravelind-web-${version}," -cf - . | gzip -9n >"$site"
echo "$site"
echo "$out_dir/$deb"
