/*
 * Builds a caption-less, non-modal wait window holding a word-wrapped message, a count line, a
 * gradient progress bar running from 0 to 100 with its percentage shown, and a Cancel button. Both
 * the button and Escape emit cancelRequested without hiding the window, so the owner decides when
 * it goes away. Pressing and dragging anywhere on the window moves it, since there is no caption
 * to drag by.
 */
#include "app/main/csearch_dlg.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main/cgradient_progress_ctrl.h"

namespace vistrel {

CSearchDlg::CSearchDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      message_(new QLabel("_MSG_", this)),
      count_(new QLabel("_count_", this)),
      progress_(new CGradientProgressCtrl(this)),
      cancel_(new QPushButton(this)) {
    // Non-modal, so the owner window is not blocked while the search runs behind it.
    setModal(false);
    setObjectName("waitWindow");
    // Without a caption the window needs an edge of its own.
    setStyleSheet("#waitWindow { border: 1px solid palette(dark); }");
    auto* layout = new QVBoxLayout(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    layout->addWidget(count_);
    layout->addWidget(progress_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    // A range of 0 to 100 lets SetProgress pass a percentage straight through.
    progress_->SetRange(0, 100);
    progress_->SetPos(0);
    progress_->SetShowPercent(true);
    setMinimumWidth(340);
    connect(cancel_, &QPushButton::clicked, this, &CSearchDlg::cancelRequested);
}

void CSearchDlg::SetMessage(const QString& text) {
    message_->setText(text);
}
void CSearchDlg::SetCount(const QString& text) {
    count_->setText(text);
}
void CSearchDlg::SetCancelText(const QString& text) {
    cancel_->setText(text);
}
void CSearchDlg::SetProgress(int percent) {
    progress_->SetPos(percent);
}
int CSearchDlg::Progress() const {
    return progress_->Pos();
}
QString CSearchDlg::CountText() const {
    return count_->text();
}

void CSearchDlg::ShowCentredOn(QWidget* owner) {
    // The size is settled first so the centring uses the real width and height: with an owner
    // centred at (500,400) and a window of 340x120, the top-left lands at (330,340).
    adjustSize();
    if (owner != nullptr) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
}

void CSearchDlg::mousePressEvent(QMouseEvent* event) {
    // The window has no caption: dragging anywhere moves it.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CSearchDlg::mouseMoveEvent(QMouseEvent* event) {
    // Only a held left button drags; other buttons and hovering leave the window in place.
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void CSearchDlg::reject() {
    // Escape cancels like the button; the owner hides the window when done.
    emit cancelRequested();
}

}  // namespace vistrel
