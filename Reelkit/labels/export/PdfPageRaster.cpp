// The PDF reader behind PDF label logos, built as a module of its own:
// poppler and the fifteen libraries it brings (NSS, lcms, OpenJPEG, ...)
// are loaded the first time a user picks a PDF logo, not each time the
// program starts.
#include <algorithm>
#include <cmath>

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <poppler-qt6.h>

namespace {

QImage firstPage(const char* data, long long size, int longerSide) {
    const auto document =
        Poppler::Document::loadFromData(QByteArray(data, static_cast<qsizetype>(size)));
    if (!document || document->isLocked() || document->numPages() < 1) return {};
    const auto page = document->page(0);
    if (!page) return {};
    // The crop box as a viewer shows it: its sides swap for a page turned
    // by 90 or 270 degrees (poppler reads a negative /Rotate modulo 360).
    const QSizeF display = page->pageSizeF();
    if (!(display.width() > 0 && display.height() > 0)) return {};
    const double scale = longerSide / std::max(display.width(), display.height());
    const int width = static_cast<int>(std::round(display.width() * scale));
    const int height = static_cast<int>(std::round(display.height() * scale));
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    // What the page leaves unpainted stays transparent.
    document->setRenderHint(Poppler::Document::IgnorePaperColor, true);
    const double dpi = 72.0 * scale;
    return page->renderToImage(dpi, dpi, 0, 0, width, height);
}

} // namespace

/// Draws page 1 of the PDF in `data` with its longer side `longerSide`
/// pixels into `out`; false when the bytes are no readable PDF. Nothing is
/// thrown across this C boundary.
extern "C" __attribute__((visibility("default"))) bool
reelkitRasterizePdfPage(const char* data, long long size, int longerSide, QImage* out) {
    try {
        *out = firstPage(data, size, longerSide);
        return !out->isNull();
    } catch (...) {
        return false;
    }
}
