#!/bin/bash
# make_domain writes a grid and a reach variant with lakes and forcing, and a
# reach table alone; every netCDF file must open with ncdump.
#   make_domain_files.sh MAKE_DOMAIN NCDUMP
set -eu
make_domain=$1 ncdump=$2 out=make_domain_files
rm -rf "$out"
for net in grid reach; do
  "$make_domain" "$out/$net" network=$net terrain=random lakes=1 gauge=1 forcing_hours=2 >/dev/null
done
"$make_domain" "$out/big" reaches=1000 kind=chain >/dev/null
for f in "$out"/*/*.nc "$out"/*/FORCING/*.nc; do
  "$ncdump" -h "$f" >/dev/null || { echo "ncdump cannot open $f"; exit 1; }
done
test "$(ls "$out/grid/FORCING" | wc -l)" = 2 || { echo "expected 2 forcing files"; exit 1; }
rm -rf "$out"
