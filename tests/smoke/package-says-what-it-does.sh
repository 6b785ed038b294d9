#!/usr/bin/env bash
# Installs the build into a scratch prefix and reads what the package tells a
# user before the program is ever started: the menu entry, the software
# centre's description, the manual page and the changelog of this version
# must describe the program as it is (PDF documents, their searchable text,
# the page tools, the private temporary folder), not an image scanner alone.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

id=example.quellmark.BrevaltoPro
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
man=$(mktemp)
changelog=$(mktemp)
trap 'rm -rf "$prefix" "$man" "$changelog"' EXIT
# The manual page as man shows it, without troff's escapes and hyphenation.
LC_ALL=C MANWIDTH=1000 man --no-hyphenation --no-justification -l "$prefix/share/man/man1/brevalto-pro.1.gz" 2>/dev/null |
  col -b >"$man"
# The entry of this version: from the top line to its trailer.
zcat "$prefix/share/doc/brevalto-pro/changelog.gz" | sed -n '1,/^ -- /p' >"$changelog"

failures=0
# file | extended regular expression it must hold | what it is about
while IFS='|' read -r file pattern about; do
  [ -n "$file" ] || continue
  if ! grep -Eq -- "$pattern" "${!file}"; then
    echo "$file says nothing of $about (no match for: $pattern)"
    failures=$((failures + 1))
  fi
done <<'TABLE'
desktop|^Comment=.*PDF documents|PDF documents
metainfo|<summary>.*PDF documents</summary>|PDF documents, in its summary
metainfo|searchable|searchable text
metainfo|[Ss]traighten|the page tools
metainfo|private folder|the temporary folder
man|^ +brevalto-pro - .*PDF documents|PDF documents, in its name line
man|searchable.*Tesseract|searchable text
man|[Ss]traightens|the page tools
man|private folder|the temporary folder
man|XDG_CACHE_HOME/brevalto-pro|the temporary folder on the disk
man|Shift\+F10|the context menus' keys
changelog|PDF document|PDF documents
changelog|[Ss]earchable|searchable text
changelog|[Pp]age tools|the page tools
changelog|private folder|the temporary folder
TABLE

# What was once said and is no longer so.
if grep -q "the system's temporary folder is used" "$man"; then
  echo "man still says the system's temporary folder is used without TEMP"
  failures=$((failures + 1))
fi
if grep -q "XDG_RUNTIME_DIR" "$man"; then
  echo "man still says the page copies go to the memory-backed XDG_RUNTIME_DIR"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "the package describes PDF documents, searchable text, the page tools and the temporary folder"
