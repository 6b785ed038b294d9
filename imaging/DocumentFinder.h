#pragma once

// Finding the document on a preview of the scanner bed: a sheet, a receipt
// or a photo lying on the glass under a white or grey lid, possibly a little
// turned. The answer is the smallest upright rectangle around it, which the
// frame then takes.
//
// How a preview is read:
//  1. Cells of about 1/50 inch (2 x 2 pixels at 100 dpi), each with the
//     darkest value of each colour among its pixels.
//  2. The lid: the colour of the bed's corners, 4 mm squares kept 4 mm off
//     the edges. Those that are even in colour and agree with each other
//     (kLidAgreement) are lid; with two against two, the corners away from
//     the bed's origin win, since a document is laid against the origin.
//     Between the corners the lid's colour is spread bilinearly (its light
//     falls off towards one end of the bed).
//  3. Marks: cells that differ from the lid there by more than kMarkContrast
//     (or four times the lid's own noise) in any colour. A white sheet on a
//     white lid shows only its thin shadow at the edges and its print; a
//     sheet on a grey lid shows all over. A band of kBorderMm along the bed's
//     edges is left out (the shadow of the lid's hinge, the bed's frame).
//  4. The document: connected marks (Leptonica's components, 8-connected);
//     specks up to kSpeckMm across are dropped. Marks within kJoinMm of each
//     other form clusters (lines of print, the parts of a photo); the
//     largest cluster, joined by every other that lines up with it across
//     at least half its width or height and is kSmallestMm long that way
//     (the print of a white sheet and the shadows of its edges, with the
//     sheet's margins between them), gives the rectangle.
//  5. Edges within kSnapMm of the bed's edges are put on them: a document laid
//     against the bed's edges ends there.
// It gives up (nullopt) rather than guesses: when fewer than two corners
// show the same even lid (the bed is covered), when the rectangle would
// cover every corner taken for lid, or when nothing larger than kSmallestMm each
// way is found.

#include <QImage>
#include <QRect>

#include <optional>

namespace document_finder {

constexpr int kLidAgreement = 20;  // colour steps between corners of one lid
constexpr int kLidNoise = 6;       // a corner whose colour spreads more is not plain lid
constexpr int kMarkContrast = 16;  // colour steps from the lid to a mark
constexpr double kBorderMm = 3.0;
constexpr double kSpeckMm = 1.5;
constexpr double kJoinMm = 5.0;
constexpr double kSnapMm = 4.0;
constexpr double kSmallestMm = 10.0;

// `preview` is the whole bed at `dotsPerInch`; the answer is in its pixels.
std::optional<QRect> findDocument(const QImage& preview, double dotsPerInch);

}  // namespace document_finder
