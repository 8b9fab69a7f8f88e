/*
 * Shows a modal Qt message box with the given text, caption, icon and buttons, and reports whether
 * the installer agreed.
 */
#include "app/common/qt_prompter.h"

#include <QMessageBox>

namespace vistrel {

bool QtPrompter::Show(const std::string& text, const std::string& caption, Icon icon,
                      Buttons buttons) {
    // The box's parent is parent_, so it opens over that window and blocks it until answered.
    QMessageBox box(parent_);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    switch (icon) {
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        // Icon::None leaves the box without an icon.
        case Icon::None:
            break;
    }
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    // exec blocks until the box is answered.
    const int answer = box.exec();
    // Only Ok or Yes gives true; Cancel, No or any other answer gives false. With YesNo, for
    // example, only the Yes button returns true.
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

}  // namespace vistrel
