#!/usr/bin/env bash
# Renders charts workbooks as a user would see them: LibreOffice converts each workbook to PDF (a
# failed conversion fails the script), and the first page of each chart sheet becomes a PNG to look
# at. Not part of CI; it needs LibreOffice and poppler, which it installs when they are missing:
#   libreoffice-calc-nogui poppler-utils fonts-dejavu-core
#
#   scripts/render-charts.sh OUT_DIR WORKBOOK...
#
# Each WORKBOOK.xlsx gives OUT_DIR/WORKBOOK.pdf and OUT_DIR/WORKBOOK-N.png, one per page of the PDF
# up to PAGES (default 40; the chart sheets come first, one page each; a data sheet of a long series
# prints as hundreds of pages).
set -euo pipefail

out=${1:?usage: scripts/render-charts.sh OUT_DIR WORKBOOK...}
shift
[[ $# -gt 0 ]] || { echo "usage: scripts/render-charts.sh OUT_DIR WORKBOOK..." >&2; exit 2; }

missing=()
command -v soffice >/dev/null || missing+=(libreoffice-calc-nogui)
command -v pdftoppm >/dev/null || missing+=(poppler-utils)
dpkg-query -W -f='${Status}' fonts-dejavu-core 2>/dev/null | grep -q 'install ok installed' ||
  missing+=(fonts-dejavu-core)
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

mkdir -p "$out"
# A profile of its own, so that a LibreOffice the user has open does not take the conversion over.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

status=0
for workbook in "$@"; do
  name=$(basename "$workbook" .xlsx)
  if ! soffice -env:UserInstallation=file://"$profile" --headless --convert-to pdf --outdir "$out" \
    "$workbook" >"$out/$name.log" 2>&1 || [[ ! -s "$out/$name.pdf" ]]; then
    echo "LibreOffice could not convert $workbook:" >&2
    cat "$out/$name.log" >&2
    status=1
    continue
  fi
  pdftoppm -png -r 80 -l "${PAGES:-40}" "$out/$name.pdf" "$out/$name"
  pages=$(pdfinfo "$out/$name.pdf" | awk '/^Pages:/ { print $2 }')
  echo "$workbook: $out/$name.pdf, $pages pages"
done
exit "$status"
