/*
 * Gives the program's dialogs their shared behaviour: a font one point smaller than the
 * application's, a key-safe dialog that ignores Enter, Return and Escape, and an About box built
 * from the program's name and version.
 */
#include "app/common/cconsistence_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "frontend/app_texts.h"

namespace vistrel {

CConsistenceDlg::CConsistenceDlg(QWidget* parent) : QDialog(parent) {
    QFont font = QApplication::font();
    // The size drops one point but never below 8. For example, 10 gives 9, and 8.5 gives 8.
    font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1.0));
    setFont(font);
}

void CKeySafeDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Accepting these keys keeps QDialog from handling them, which would accept or reject the
    // dialog. Every other key goes to the base class.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CConsistenceDlg::keyPressEvent(event);
}

CAboutDlg::CAboutDlg(QWidget* parent) : CConsistenceDlg(parent) {
    setObjectName("aboutBox");
    setWindowTitle(QString("About %1").arg(kAppName));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString("<b>%1</b> version %2").arg(kAppName, kAppVersion), this);
    auto* text = new QLabel("Finds network cameras on the local networks and sets them up.", this);
    layout->addWidget(title);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    // The box has only OK; the close box still rejects it.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

}  // namespace vistrel
