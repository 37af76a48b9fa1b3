#!/usr/bin/env bash
# Imports a dump into LibreOffice Calc with the choices docs/spreadsheets.md gives (comma the only
# separator, double quote the string delimiter, code page CP850, the text columns as Text)
# and saves the sheet as CSV again with every text cell quoted. Each cell must come back as
# the dump wrote it, a text still a text: leading zeros and their apostrophe, commas and
# quotes inside quoted texts, a line break in a note, a postal code that looks like a date.
# Saved in CP850, the sheet must load back as the same cities.
#   bash scripts/test-spreadsheet.sh BIN   # BIN: a folder holding zcfdump and zcfload
set -euo pipefail
bin=$(realpath "$1")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The cities, written here in UTF-8 and loaded as CP850 with CR LF line ends. Bonn comes first
# on purpose: a quoted text followed by an apostrophe is where a guessed separator goes wrong.
iconv -f UTF-8 -t CP850 <<'EOF' | sed 's/$/\r/' >"$scratch/cities.csv"
Bonn,"Germany, West",'053,'0228,300,NRW,50,7,60,CET,,,
Oslo,Norway,'0150,'047,709,Oslo,59,10,23,CET,,,
Zürich,Switzerland,8001,'041,421,ZH,47,8,408,CET,,,"Largest city."
''s-Hertogenbosch,Netherlands,5211,'031,157,North Brabant,51,5,4,CET,,,
Kraków,Poland,30-001,'012,780,Lesser Poland,50,20,219,CET,,,"Old town.
Cloth Hall."
Valletta,Malta,VLT 1010,'0356,6,South Eastern,35,14,-56,CET,,"small, old, ""fortified""",
EOF
# An empty database (as examples/roundtrip.sh makes it) to load them into.
printf 'ZCF\032\000\000\026\000\000\000' >"$scratch/cities.zcf"
head -c 16 /dev/zero >>"$scratch/cities.zcf"
printf '\037\000\006\000\000\000' >>"$scratch/cities.zcf"
"$bin/zcfload" "$scratch/cities.zcf" "$scratch/cities.csv" >/dev/null
"$bin/zcfdump" "$scratch/cities.zcf" >"$scratch/dump.csv"

# The sheet saved as CSV: UTF-8, every text cell in double quotes, numbers bare.
expected() {
  cat <<'EOF'
"Bonn","Germany, West","'053","'0228",300,"NRW",50,7,60,"CET",,,
"Oslo","Norway","'0150","'047",709,"Oslo",59,10,23,"CET",,,
"Zürich","Switzerland","8001","'041",421,"ZH",47,8,408,"CET",,,"Largest city."
"''s-Hertogenbosch","Netherlands","5211","'031",157,"North Brabant",51,5,4,"CET",,,
"Kraków","Poland","30-001","'012",780,"Lesser Poland",50,20,219,"CET",,,"Old town.
Cloth Hall."
"Valletta","Malta","VLT 1010","'0356",6,"South Eastern",35,14,-56,"CET",,"small, old, ""fortified""",
EOF
}

# LibreOffice's CSV import options: separator 44 (comma), string delimiter 34 (double
# quote), character set 4 (CP850), from line 1, then column/format pairs counted from 1,
# format 2 being Text: columns 0-3, 5, 9-11 and the note.
import="CSV:44,34,4,1,1/2/2/2/3/2/4/2/6/2/10/2/11/2/12/2/13/2"
# Export: comma, double quote, UTF-8 (76), and token 7: every text cell quoted.
export="csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true"
mkdir "$scratch/calc"
if ! soffice -env:UserInstallation="file://$scratch/profile" --headless --infilter="$import" \
  --convert-to "$export" --outdir "$scratch/calc" "$scratch/dump.csv" >"$scratch/calc.log" 2>&1; then
  cat "$scratch/calc.log"
  echo "FAIL: LibreOffice could not convert the dump"
  exit 1
fi
if ! diff <(expected) "$scratch/calc/dump.csv"; then
  echo "FAIL: LibreOffice Calc does not keep the dump's cells as they were written"
  exit 1
fi

# Saved as the guides say, in the database's code page (CP850, 4) and quoted only where it
# must be, the sheet loads into an empty database as the cities it was made from.
mkdir "$scratch/calc850"
if ! soffice -env:UserInstallation="file://$scratch/profile" --headless --infilter="$import" \
  --convert-to "csv:Text - txt - csv (StarCalc):44,34,4,1" --outdir "$scratch/calc850" \
  "$scratch/dump.csv" >"$scratch/calc.log" 2>&1; then
  cat "$scratch/calc.log"
  echo "FAIL: LibreOffice could not save the dump in CP850"
  exit 1
fi
printf 'ZCF\032\000\000\026\000\000\000' >"$scratch/again.zcf"
head -c 16 /dev/zero >>"$scratch/again.zcf"
printf '\037\000\006\000\000\000' >>"$scratch/again.zcf"
"$bin/zcfload" "$scratch/again.zcf" "$scratch/calc850/dump.csv" >/dev/null
if ! cmp -s "$scratch/dump.csv" <("$bin/zcfdump" "$scratch/again.zcf"); then
  echo "FAIL: the sheet saved in CP850 does not load as the cities it was made from"
  exit 1
fi
echo "spreadsheet: LibreOffice Calc keeps every cell of a dump as written, and its CP850 CSV loads back"
