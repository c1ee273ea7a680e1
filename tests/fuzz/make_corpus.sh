#!/usr/bin/env bash
# Writes the fuzz targets' seed corpus (tests/fuzz/corpus/<target>/) anew: the
# tables and indexes of tests/fixtures, a small demo database, tables written
# by python3-dbf (another dBase writer than ours), and date and number texts.
#
#   tests/fuzz/make_corpus.sh [path/to/ptgszlah-demodb [path/to/ptgszlah-export]]
set -euo pipefail
cd "$(dirname "$0")/../.."
DEMODB=${1:-build/tools/ptgszlah-demodb}
EXPORT=${2:-$(dirname "$DEMODB")/ptgszlah-export}
OUT=tests/fuzz/corpus
MARK='@@PTG-MDX@@'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$OUT"
mkdir -p "$OUT"/{dbf,mdx,date,decimal}

# A table and its index in one input: table, marker, index.
pair() { { cat "$1"; printf '%s' "$MARK"; cat "$2"; } > "$3"; }

# --- fixtures
cp tests/fixtures/tdbf_level7.dbf "$OUT/dbf/fixture_level7"
cp tests/fixtures/tdbf_memo4.dbf "$OUT/dbf/fixture_memo4"
for m in tests/fixtures/mdx/*.mdx; do
  b=$(basename "$m" .mdx)
  cp "$m" "$OUT/mdx/fixture_$b"
  pair "tests/fixtures/mdx/$b.dbf" "$m" "$OUT/dbf/fixture_${b}_with_index"
done

# --- the demo database, small
"$DEMODB" --out "$work/demo" --invoices 6 --valuta 2 --customers 3 --year 2016 --seed 7 >/dev/null
for f in "$work"/demo/*; do
  b=$(basename "$f")
  case "$b" in
    *.[mM][dD][xX]) cp "$f" "$OUT/mdx/demo_${b%.*}" ;;
    *)
      idx=$(find "$work/demo" -maxdepth 1 -iname "${b%.*}.mdx" | head -1)
      if [ -n "$idx" ]; then pair "$f" "$idx" "$OUT/dbf/demo_${b%.*}_with_index"; else cp "$f" "$OUT/dbf/demo_${b%.*}"; fi ;;
  esac
done

# --- the work table and its index as our layer writes them in an export
"$DEMODB" --out "$work/exported" --invoices 40 --valuta 4 --customers 8 --year 2016 --seed 3 >/dev/null
"$EXPORT" --db "$work/exported" --from 2016.01.01 --to 2016.12.31 --folder "$work/out" >/dev/null
pair "$work/exported/bizfej_work.DBF" "$(find "$work/exported" -maxdepth 1 -iname 'bizfej_work.mdx' | head -1)" \
  "$OUT/dbf/exported_bizfej_work_with_index"
cp "$(find "$work/exported" -maxdepth 1 -iname 'bizfej_work.mdx' | head -1)" "$OUT/mdx/exported_bizfej_work"

# --- python3-dbf's dBase III, Visual FoxPro and Clipper tables (the last
# with a character column longer than 255)
/usr/bin/python3 - "$work" <<'PY'
import sys, dbf
work = sys.argv[1]
for kind, spec in (('db3', 'nev C(24); osszeg N(10,2); datum D; fizetve L'),
                   ('vfp', 'nev C(24); osszeg N(10,2); datum D; fizetve L'),
                   ('clp', 'nev C(300); osszeg N(10,2); datum D')):
    t = dbf.Table(f'{work}/py_{kind}', spec, dbf_type=kind, codepage='cp852')
    t.open(dbf.READ_WRITE)
    rows = [('Árvíztűrő tükörfúrógép', 1269.99, dbf.Date(2016, 3, 3), True),
            ('kis', -10.5, None, False), ('Öreg', 0, dbf.Date(2016, 2, 29), None)]
    for r in rows:
        t.append(r[:len(t.field_names)])
    dbf.delete(t[1])
    t.close()
PY
for k in db3 vfp clp; do cp "$work/py_$k.dbf" "$OUT/dbf/python_dbf_$k"; done

# --- date texts (edit and D column) and number texts ("|" parts two numbers)
i=0
for s in 2016.03.03 2016.03.03. 2016.02.29 2015.02.29 2016.02.30 2016.14.01 yyyy.14.01 0001.01.01 \
         9999.12.31 1899.12.30 2016.3.3 20160303 20160229 20161301 '        ' 00000000 2016033 ' 2016.03.03'; do
  printf '%s' "$s" > "$OUT/date/text_$i"; i=$((i + 1))
done
printf '\0\0\0\0\0\0\0\0' > "$OUT/date/nuls"
i=0
for s in 1269.99 '     -10.50' 1.E+3 1e-20 '**********' '   ' . - +. 0.000 007 \
         170141183460469231731687303715884105727 -170141183460469231731687303715884105728 \
         0.1234567890123456789 99999999999999999999.999999999999999999 '12|3.5' '1.5|-1.5' \
         '0.5|0.5' '-0.000000000000000001|1E+30' '1E+38|1E+38'; do
  printf '%s' "$s" > "$OUT/decimal/text_$i"; i=$((i + 1))
done
printf '\0\0  12.5\0' > "$OUT/decimal/nuls"
du -sh "$OUT"
