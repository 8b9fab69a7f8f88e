/*
 * Wraps the drop-down so the grid learns of each choice's end at most once. A pick, Enter or
 * losing the focus call Finish(true), and Escape calls Finish(false). After that, finished_ turns
 * every later call into nothing. CMyListCtrl connects the two signals to commit or revert the cell
 * and close the editor.
 */
#include "app/grid/cmy_combo_box.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>

namespace vistrel {

CMyComboBox::CMyComboBox(QWidget* parent) : QComboBox(parent) {
    // activated fires on any pick from the list, even of the entry already shown.
    connect(this, &QComboBox::activated, this, [this] { Finish(true); });
}

void CMyComboBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Finish(true);
            event->accept();
            return;
        case Qt::Key_Escape:
            Finish(false);
            event->accept();
            return;
        default:
            QComboBox::keyPressEvent(event);
    }
}

void CMyComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // The open list takes the focus into itself; that is not the end of the choice.
    if (!view()->isVisible() && event->reason() != Qt::ActiveWindowFocusReason) {
        Finish(true);
    }
}

void CMyComboBox::Finish(bool completed) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (completed) {
        emit choiceCompleted();
    } else {
        emit choiceCancelled();
    }
}

}  // namespace vistrel
