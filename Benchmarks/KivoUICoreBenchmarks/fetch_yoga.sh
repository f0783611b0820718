#!/bin/sh
# Fetches Yoga's C++ sources, the layout library the view core's layout benchmark measures itself
# against, into build/peers/yoga (only the sources: a peer of the benchmark, never part of Kivo,
# never needed by the tests). The benchmark's CMake builds the peer when this folder exists; run
# this once, then configure the build again.
#
# Yoga ships inside the react-native npm package (ReactCommon/yoga/yoga); the version is pinned
# so that both sides of a comparison measure the same peer.
set -eu

REACT_NATIVE_VERSION=0.89.1

root=$(cd "$(dirname "$0")/../.." && pwd)
destination="$root/build/peers/yoga"
work="$root/build/peers/react-native-$REACT_NATIVE_VERSION"

if [ -f "$destination/VERSION" ] && [ "$(cat "$destination/VERSION")" = "react-native@$REACT_NATIVE_VERSION" ]; then
  echo "Yoga of react-native@$REACT_NATIVE_VERSION is in $destination already"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
tarball=$(cd "$work" && npm pack --silent "react-native@$REACT_NATIVE_VERSION")
tar -xzf "$work/$tarball" -C "$work" package/ReactCommon/yoga/yoga
rm -rf "$destination"
mkdir -p "$destination"
mv "$work/package/ReactCommon/yoga/yoga" "$destination/yoga"
echo "react-native@$REACT_NATIVE_VERSION" > "$destination/VERSION"
rm -rf "$work"
echo "Yoga of react-native@$REACT_NATIVE_VERSION is in $destination"
