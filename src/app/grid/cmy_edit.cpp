#include "app/grid/cmy_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace vistrel {

CMyEdit::CMyEdit(QWidget* parent) : QLineEdit(parent) {}

void CMyEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Finish(true);
            event->accept();  // the dialog's default button must not fire as well
            return;
        case Qt::Key_Escape:
            Finish(false);
            event->accept();  // nor may the dialog close
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void CMyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The editor's own context menu, or another application taking the
    // foreground, does not end the edit.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        Finish(true);
    }
}

void CMyEdit::Finish(bool accepted) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (accepted) {
        emit editAccepted();
    } else {
        emit editCancelled();
    }
}

}  // namespace vistrel
