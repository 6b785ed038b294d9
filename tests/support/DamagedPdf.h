#pragma once

// Damaged PDF documents that the import check and the arranger must refuse
// with a reason, never with a crash.

namespace testing_support {

// An object number past 64 bits: qpdf refuses it with an exception of its own
// kind, not a QPDFExc.
inline constexpr char kPdfWithObjectNumberTooBig[] =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "44444444444444444444444444 0 obj << >> endobj\n"
    "trailer << /Root 1 0 R >>\n"
    "%%EOF\n";

}  // namespace testing_support
