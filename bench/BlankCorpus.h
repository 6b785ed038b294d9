#pragma once

// A corpus of feeder pages for the blank-page measure: sheets that carry a
// little content (a line of text, a signature, a pencil note...) and empty
// sheets with what scanners and paper add (tint, noise, shadows, holes...).
// Pages are painted with DejaVu fonts and shapes; the same seed always paints
// the same page. Most are colour scans at 300 dpi; the kinds a feeder brings
// every day (punched paper, dust, a printed back) and the content that looks
// like them come at 150, 300 and 600 dpi, in colour, grey and black and white.

#include <QImage>
#include <QString>

#include <vector>

namespace bench {

enum class SheetKind {
  // content
  TextLine,
  Letter,
  Signature,
  PencilNote,
  Stamp,
  FadedPrint,
  PageNumber,
  Initials,
  DotPattern,      // a halftone tint or a dotted line of small dots
  FullStop,        // one full stop, 10 to 12 points
  PencilTick,      // a light pencil tick
  LightSignature,  // a signature in pale ink
  // empty sheets
  Empty,
  RecycledFlecks,
  FeederShadow,
  DarkBorder,
  PunchHoles,
  Staple,
  DustSpecks,
  ShowThrough,
  Punched,      // ring-binder holes of 6 mm, 12 mm from an edge (ISO 838)
  FeederDust,   // hundreds of specks of 0.1 to 0.3 mm, some touching
  PrintedBack,  // a mirrored letter at about a tenth of the paper's brightness
};

enum class ScanMode { Colour, Grey, LineArt };

enum class PaperKind { White, Cream, RecycledGrey, Blue };

struct CorpusSheet {
  SheetKind kind;
  PaperKind paper;
  unsigned seed;
  // With a mix of what scanners and paper add (shadow, specks, holes, a
  // staple, show-through) on top of its kind.
  bool busy = false;
  int dotsPerInch = 300;
  ScanMode mode = ScanMode::Colour;
  // Punched sheets: which layout of holes (see paintSheet); dot patterns:
  // a tint (even) or a dotted line (odd).
  int variant = 0;
  // The back of a punched letter, with dust: holes, specks and the letter's
  // print seen through, on top of its kind.
  bool letterBack = false;
};

bool hasContent(SheetKind kind);
QString sheetName(const CorpusSheet& sheet);

// Every kind on several papers, and once more as a busy sheet; the feeder's
// everyday kinds and their look-alikes also at other resolutions and modes.
std::vector<CorpusSheet> blankCorpus();

// The sheet as the scanner delivers it, A4 at the sheet's resolution: RGB888
// in colour, Grayscale8 in grey, Mono (a 50 % threshold) in black and white.
QImage paintSheet(const CorpusSheet& sheet);

}  // namespace bench
