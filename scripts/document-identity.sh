#!/usr/bin/env bash
# Writes demo databases (several seeds and sizes, one with its invoice dates
# shuffled so that the work table's date order jumps all over its records),
# exports them with every payment choice and a few periods, and prints one
# line per export: the SHA-256 of the document, of the work table and of its
# index. Run it with the tools of two builds and compare the outputs: a
# change of the table layer that is meant to change nothing must print the
# same lines (the work table's header holds the day of writing, so both runs
# belong to the same day).
#
#   scripts/document-identity.sh build/tools > after.txt
#   scripts/document-identity.sh /tmp/old-tools > before.txt
#   diff before.txt after.txt
set -euo pipefail
tools=$(cd "${1:-build/tools}" && pwd)
work=${2:-$(mktemp -d /tmp/ptgszlah-identity.XXXXXX)}
mkdir -p "$work"
export TZ=UTC
year=$(date +%Y)
prev=$((year - 1))

# Swaps the DATUM bytes of the records of a table at random (fixed seed), so
# that the invoice codes no longer follow the dates.
shuffle_dates() {
  python3 - "$1" <<'EOF'
import random, struct, sys
path = sys.argv[1]
with open(path, 'r+b') as f:
    data = bytearray(f.read())
    count, hdr, rec = struct.unpack_from('<IHH', data, 4)
    off, p = 1, 32
    while data[p] != 0x0D:
        name = data[p:p + 11].split(b'\0')[0].decode()
        length = data[p + 16]
        if name == 'DATUM':
            at = off
        off += length
        p += 32
    dates = [bytes(data[hdr + i * rec + at: hdr + i * rec + at + 8]) for i in range(count)]
    random.Random(42).shuffle(dates)
    for i, d in enumerate(dates):
        data[hdr + i * rec + at: hdr + i * rec + at + 8] = d
    f.seek(0)
    f.write(data)
EOF
}

export_one() {  # db label args...
  local db=$1 label=$2
  shift 2
  local out="$work/out"
  rm -rf "$out"
  mkdir -p "$out"
  if "$tools/ptgszlah-export" --db "$db" --folder "$out/" --file doc.xml "$@" >/dev/null 2>"$out/stderr"; then
    local doc work_dbf work_mdx
    doc=$(sha256sum <"$out/doc.xml" | cut -c1-16)
    work_dbf=$(sha256sum <"$db/bizfej_work.DBF" | cut -c1-16)
    work_mdx=$(sha256sum <"$db/bizfej_work.MDX" | cut -c1-16)
    echo "$label $* | doc $doc work $work_dbf mdx $work_mdx"
  else
    echo "$label $* | error: $(head -c 300 "$out/stderr")"
  fi
}

make_db() {  # name invoices years seed [valuta]
  local db="$work/$1"
  if [ ! -e "$db/.done" ]; then
    local extra=()
    [ -n "${5:-}" ] && extra=(--valuta "$5")
    "$tools/ptgszlah-demodb" --out "$db" --invoices "$2" --years "$3" --seed "$4" --customers 300 \
      --year "$year" --force "${extra[@]}" >/dev/null
    touch "$db/.done"
  fi
  echo "$db"
}

for spec in "small 400 1 1" "seed2 3000 2 2" "seed3 20000 1 3" "big 120000 3 7" "novaluta 500 1 5 0"; do
  read -r name n years seed valuta <<<"$spec"
  db=$(make_db "$name" "$n" "$years" "$seed" "${valuta:-}")
  for pay in "Nem érdekes" "Készpénz" "Átutalás"; do
    export_one "$db" "$name" --from "$year.01.01" --to "$year.12.31" --payment "$pay"
  done
  export_one "$db" "$name" --from "$prev.01.01" --to "$year.12.31" --payment "Nem érdekes"
  for m in 1 2 6 12; do
    export_one "$db" "$name" --month "$m" --payment "Készpénz" --mailing 2 --place 3
  done
done

# Dates shuffled: reading the work table in date order jumps between records.
db=$(make_db shuffled 60000 1 11)
if [ ! -e "$db/.shuffled" ]; then
  shuffle_dates "$db/mszkifej.dbf"
  shuffle_dates "$db/mszkifej_valuta.dbf"
  touch "$db/.shuffled"
fi
for pay in "Nem érdekes" "Készpénz" "Átutalás"; do
  export_one "$db" shuffled --from "$year.01.01" --to "$year.12.31" --payment "$pay"
done
export_one "$db" shuffled --month 3 --payment "Nem érdekes"
