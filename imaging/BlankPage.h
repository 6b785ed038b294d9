#pragma once

// Blank-page measure for pages from the document feeder.
//
// The question it answers is "did anybody put something on this sheet?", so
// that the fixed limit 0.01 separates sheets with any content (a line of text,
// a page number, a signature, a pencil note or tick, a stamp, faded print, a
// full stop, a dotted line) from empty sheets, whatever their paper and
// whatever the feeder and scanner added to them: punch holes, dust, the
// back's print seen through thin paper, shadows, staples.
//
// How a page is measured:
//  1. Reduction. The page is read once, on a grid of cells about 1/100 inch
//     square (3 x 3 pixels at 300 dpi; at 600 dpi and above only every
//     second pixel of every second row is read). A cell's value is the mean
//     luma (0.299 R + 0.587 G + 0.114 B) of its pixels; line art counts its
//     palette's darker colour as black. The resolution comes from the
//     image's dots per metre; without a plausible one the page is taken to be
//     about 8.3 inches wide.
//  2. Paper. The paper's level is the most common cell value, so white,
//     cream and recycled grey paper are all "empty". Its spread (scanner
//     noise, the paper's texture) is read from the cells around that level,
//     on the brighter side unless the scanner clipped the paper at white. A
//     page whose paper level is below kDarkestPaperLuma is no empty sheet of
//     paper and measures 1.
//  3. Marks. A cell is faint when it differs from the paper by at least
//     kFaintContrast (or three times the paper's spread, when that is more),
//     dark from kMarkContrast (or four times the spread) and strong from
//     kStrongPercent of the paper's luma; darker or lighter alike, for white
//     print on a sheet covered in colour. The back's print seen through thin
//     paper lies about a tenth of the paper's luma below it and, noise and
//     all, stays short of strong; print, ink and pencil, even faded, reach
//     strong at least in some cells of each stroke.
//  4. Shapes. A blob grows from a dark cell through the dark and faint cells
//     that touch it (8-neighbours); its dark cells give its size, shape and
//     place. Not content are:
//       - edge artefacts: blobs within kEdgeTouchMm of the page border that
//         reach no deeper than kEdgeDepthMm into the page (feeder shadows,
//         dark borders around a sheet narrower than the scan);
//       - specks: each mark of the blob's strong cells (cells within
//         kStrongLinkMm of each other) is looked at in its pixels: the ink
//         that stands out as much as a strong cell and all that joins it down
//         to midway between dark and strong. A mark is a speck of dust when
//         that ink is at most kSpeckLengthMm long and kSpeckWidthMm wide
//         (its amount over its length, in full-strength print). Dust of 0.1
//         to 0.3 mm, alone or in touching chains, is a speck however many
//         there are; a full stop of 10-point print is not. A light stroke
//         whose cells are strong only here and there is followed along its
//         pixels, so it is no speck; specks on the back's print seen through
//         are measured alone, as it stays below that midway level;
//       - show-through: blobs without a strong cell;
//       - punch holes: filled round blobs 4 to 10 mm across, centred near an
//         edge (within 25 mm of it and in the outer quarter of the page), and
//         what is left of one where the backing shows hardly darker than the
//         paper or a black-and-white scan dropped it: the rim's shadow, an
//         arc on one side of a circle 4 to 10 mm across centred near an edge
//         (its cells within kArcSpreadMm of the circle);
//       - staples: straight bars 8 to 16 mm long and at most 1.5 mm wide,
//         centred near both edges at a corner.
//     Every other blob is content, however small its share of the page: a
//     dense small mark counts on an otherwise empty page.
//  5. Patterns. Printed dots are content though each is as small as a speck:
//     kPatternDots specks or more (of at least kDotInkMm2 of ink), each
//     within kPatternLinkMm of another, are a dotted line or a tint. Dust
//     lies further apart.
//  6. Value. The page is divided into kContentTiles x kContentTiles tiles;
//     the measure is the share of tiles that content reaches (0..1). An
//     empty sheet measures 0, and one content blob anywhere gives at least
//     1/64 (0.016), above the limit 0.01.
//
// What no measure can tell apart is kept: in black and white at 150 dpi a
// dust speck of 0.3 mm and a full stop may both come out as two by two
// pixels, and in black and white the dark flecks of recycled paper lose the
// lightness that tells them from print.

#include <QImage>

// Contrast, in luma steps from the paper, from which a cell is dark.
constexpr int kMarkContrast = 28;
// Contrast from which a cell is faint: it joins dark cells next to it into one
// blob (a thin pencil stroke is dark in some cells, faint in the others).
constexpr int kFaintContrast = 18;
// A cell is strong from this share (percent) of the paper's luma.
constexpr int kStrongPercent = 17;
// A paper level below this is no empty sheet: such a page measures 1.
constexpr int kDarkestPaperLuma = 96;
// Ink at most this long and this wide (its amount over its length, in
// millimetres of full-strength print) is a speck. A dust speck of 0.3 mm
// measures about 0.25 wide, a full stop of 10-point print 0.33 to 0.4.
constexpr double kSpeckLengthMm = 2.0;
constexpr double kSpeckWidthMm = 0.29;
// Strong cells this close belong to one mark; blobs with more strong cells
// than kMostGroupedCells are not split into marks.
constexpr double kStrongLinkMm = 1.0;
constexpr int kMostGroupedCells = 96;
// At least this many specks, each within kPatternLinkMm of another, are
// printed dots; a speck with less ink than kDotInkMm2 (square millimetres)
// is none.
constexpr int kPatternDots = 8;
constexpr double kPatternLinkMm = 1.5;
constexpr double kDotInkMm2 = 0.01;
// The shadow of a punch hole's rim lies at most this far (root mean square)
// from its circle.
constexpr double kArcSpreadMm = 0.45;
// Blobs within this distance of the page border are edge artefacts when they
// reach no deeper than kEdgeDepthMm into the page.
constexpr double kEdgeTouchMm = 0.5;
constexpr double kEdgeDepthMm = 25.0;
// The measure counts content in a grid of this many tiles on each side.
constexpr int kContentTiles = 8;

// The share (0..1) of the page's tiles that hold content, as described above.
// A null image measures 0.
float measureNoiseLevel(const QImage& image);
