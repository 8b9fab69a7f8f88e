/*
 * Paints a progress bar whose filled part is a run of colour bands from red to blue, with an
 * optional centred percentage. SetRange and SetPos only store their values and ask for a repaint.
 * paintEvent builds the whole picture in a pixmap and then copies it to the widget in one step.
 */
#include "app/main/cgradient_progress_ctrl.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

#include "frontend/app_texts.h"

namespace vistrel {

namespace {

// Red to blue, the percentage in pale lilac.
constexpr Rgb kStartColour{255, 0, 0};
constexpr Rgb kEndColour{0, 0, 255};
constexpr Rgb kTextColour{191, 188, 245};

}  // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(18);
}

void CGradientProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    update();
}

void CGradientProgressCtrl::SetPos(int position) {
    position_ = position;
    update();
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*) {
    // Drawn off-screen first so the bar never flickers.
    QPixmap canvas(size());
    const QColor face = palette().color(QPalette::Button);
    canvas.fill(face);
    // Only the button face is drawn when the position is at or below lower, above upper, or upper
    // is not positive; upper > 0 also keeps the division below from dividing by zero.
    if (position_ > lower_ && position_ <= upper_ && upper_ > 0) {
        QPainter painter(&canvas);
        const auto bands = GradientBands(kStartColour, kEndColour);
        // The fill scales from zero, not from lower: position 50 of upper 100 on a 300-pixel bar
        // fills 150 pixels.
        const double filled = static_cast<double>(position_) / upper_ * width();
        const double bandWidth = filled / static_cast<double>(bands.size());
        for (size_t i = 0; i < bands.size(); ++i) {
            const double left = bandWidth * static_cast<double>(i);
            // Each band is half a pixel wider than its step, so it overlaps the next one and
            // fractional edges leave no gap.
            painter.fillRect(QRectF(left, 0, bandWidth + 0.5, height()),
                             QColor(bands[i].r, bands[i].g, bands[i].b));
        }
        // Paints the face back over everything past the filled width, including the last band's
        // extra half pixel.
        painter.fillRect(QRectF(filled, 0, width() - filled, height()), face);
        if (showPercent_) {
            painter.setPen(QColor(kTextColour.r, kTextColour.g, kTextColour.b));
            painter.drawText(rect(), Qt::AlignCenter,
                             QString::fromStdString(PercentText(position_, lower_, upper_)));
        }
    }
    QPainter(this).drawPixmap(0, 0, canvas);
}

}  // namespace vistrel
