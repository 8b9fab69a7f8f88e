/*
 * Loads a bitmap and turns every pixel matching the colour of the first stored pixel transparent.
 * It then cuts the image into 32-pixel-wide slices of full height, returning nothing when reading
 * or decoding fails.
 */
#include "app/main/ctrue_color_toolbar.h"

#include <QFile>
#include <QImage>

#include "frontend/app_texts.h"

namespace vistrel {

std::vector<QPixmap> LoadTrueColorImages(const QString& bmpPath) {
    QFile file(bmpPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes, "BMP")) {
        return {};
    }
    const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
    // The key is read from the raw file bytes and given full alpha to match the ARGB32 pixels
    // after conversion. It falls back to 0xFFFFFF when no pixel colour can be read.
    const QRgb key = 0xFF000000u | FirstStoredPixelColour(raw).value_or(0xFFFFFF);
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == key) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    std::vector<QPixmap> pieces;
    // Only whole slices are kept: a width of 100 yields three images at x 0, 32 and 64, and the
    // last four columns are dropped.
    for (int x = 0; x + 32 <= image.width(); x += 32) {
        pieces.push_back(QPixmap::fromImage(image.copy(x, 0, 32, image.height())));
    }
    return pieces;
}

}  // namespace vistrel
