#!/bin/sh
# Writes the manual pages tools/man/*.1 anew from the programs' --help, after
# a change of a help text or of the version (the test man_pages fails until
# then):   sh tools/man/update.sh [BUILD]      (BUILD: default build/)
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
version=$(sed -n 's/^project(ptgszlah VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for program in src/ui/ptgszlah tools/ptgszlah-export tools/ptgszlah-demodb; do
  name=$(basename "$program")
  /usr/bin/python3 tools/man/make_man_page.py "$build/$program" "$version" > "tools/man/$name.1.new"
  mv "tools/man/$name.1.new" "tools/man/$name.1"
  echo "tools/man/$name.1"
done
