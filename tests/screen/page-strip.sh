#!/usr/bin/env bash
# The viewer's strip of a document's pages on a real display: a feeder batch
# of SANE's virtual scanner becomes one PDF document; the viewer opened on it
# shows its pages as thumbnails beside the page. Ctrl+Down moves the page
# shown one place on, and a drag with the mouse puts a page first, the
# document sound after each; Ctrl+Z takes each back. The screenshot of the
# viewer during the drag goes to the folder as page-strip.png.
#
# Usage: page-strip.sh <brevalto-pro> <screenshot folder>
exe=$1
shots=$2
# shellcheck source=tests/screen/screen-lib.sh
. "$(dirname "$0")/screen-lib.sh"

for tool in pdfinfo qpdf; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (see tools/setup.sh)"; exit 1; }
done

# A grid for a page: the screenshot stays small.
echo 'test-picture "Grid"' >"$SANE_CONFIG_DIR/test.conf"
dest="$work/Scans"
mkdir -p "$dest"
# PDF documents, the feeder on; a viewer large enough to show the strip and a page.
printf '[General]\nSave=1\nDestination=%s\nFormat=3\nFileName=letter\nResolution=0\nADF=1\nPWidth=720\nPHeight=760\n' \
  "$dest" >"$conf"

start_display openbox

step=feeder-batch
start_program
focus_main
keys_menu alt+f n
wait_for 30 'ls "$dest"/letter_*.pdf >/dev/null 2>&1' || fail "no document in $dest: $(ls -A "$dest")"
doc=$(ls "$dest"/letter_*.pdf | head -n1)
pages() { pdfinfo "$doc" 2>/dev/null | sed -n 's/^Pages: *//p'; }
wait_for 60 '[ "$(pages)" = 10 ]' || fail "the document has $(pages) pages, not the feeder's 10"
wait_for 10 '[ "$(pixel $(at 658 97))" != "#FFFFFF" ]' || fail "the document never showed in the list"
sleep 1  # the batch's end: the document is no longer being written

step=viewer-with-strip
xdotool mousemove --sync $(at 658 97) click --repeat 2 --delay 80 1
wait_for 10 '[ -n "$(window "^Previewing\.\.\. letter_.*\.pdf - page 1 of 10$")" ]' ||
  fail "a double click on the document did not open the viewer at its first page"
viewer=$(window "^Previewing")
sleep 0.5
xdotool key Next Next
wait_for 5 '[ -n "$(window "page 3 of 10$")" ]' || fail "Page Down did not move the viewer to page 3"

step=move-page
before=$(md5sum <"$doc")
xdotool key ctrl+Down
wait_for 20 '[ "$(md5sum <"$doc")" != "$before" ]' || fail "Ctrl+Down did not write the document anew"
wait_for 10 '[ -n "$(window "page 4 of 10$")" ]' || fail "the page moved is not shown at its new place, page 4"
qpdf --check "$doc" >/dev/null 2>&1 || fail "qpdf finds $doc damaged: $(qpdf --check "$doc" 2>&1 | tail -n 3)"
[ "$(pages)" = 10 ] || fail "the document has $(pages) pages after the move"

step=undo-move
xdotool key ctrl+z
wait_for 20 '[ "$(md5sum <"$doc")" = "$before" ]' || fail "Ctrl+Z did not put the document back as it was"

step=drag
sleep 1.5  # the thumbnails fill in
read -r vx vy < <(xwininfo -id "$viewer" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
  END { print x, y }')
# The third thumbnail (its cell is 120 pixels high) to the upper edge of the first.
xdotool mousemove --sync $((vx + 55)) $((vy + 300)) mousedown 1
for y in 290 270 240 200 150 100 60 40 30; do
  xdotool mousemove --sync $((vx + 55)) $((vy + y))
  sleep 0.1
done
[ -z "$shots" ] || import -window root -crop "$(window_geometry "$viewer")" +repage "$shots/page-strip.png"
xdotool mouseup 1
wait_for 20 '[ "$(md5sum <"$doc")" != "$before" ]' || fail "the drag did not write the document anew"
wait_for 10 '[ -n "$(window "page 1 of 10$")" ]' || fail "the page dragged is not shown at its new place, page 1"
qpdf --check "$doc" >/dev/null 2>&1 || fail "qpdf finds $doc damaged: $(qpdf --check "$doc" 2>&1 | tail -n 3)"
[ "$(pages)" = 10 ] || fail "the document has $(pages) pages after the drag"

step=undo-drag
xdotool key ctrl+z
wait_for 20 '[ "$(md5sum <"$doc")" = "$before" ]' || fail "Ctrl+Z did not put the document back as it was"
xdotool key Escape
wait_for 5 'gone "^Previewing"' || fail "Esc did not close the viewer"

step=exit
end_program
echo "the viewer's strip moved page 3 to 4 by keys and to 1 by a drag, and back each time; screenshots in $shots"
