#pragma once

// Turning a scanned page upright by its text, before any file of it is
// written.

#include <QString>

class HeldPage;

namespace output {

// Turns `page` by the quarter or half turn its text asks for; a page whose
// orientation is not sure (little or no text, a photo) stays as it came.
// Returns why the page's orientation could not be looked at (the detection's
// data missing), else an empty text; the page is then as it came, too.
// Runs on the calling thread (the page worker).
QString turnPageUpright(HeldPage& page);

}  // namespace output
