#pragma once

#include <QPixmap>
#include <QString>
#include <vector>

namespace vistrel {

// Toolbar button images from a true-colour bitmap: 32-pixel-wide images side
// by side, the colour of the first stored pixel made transparent. Empty when
// the file cannot be read.
std::vector<QPixmap> LoadTrueColorImages(const QString& bmpPath);

}  // namespace vistrel
