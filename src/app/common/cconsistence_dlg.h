#pragma once

#include <QDialog>

namespace vistrel {

// Base of the program's dialogs: one common font; layouts do the scaling.
class CConsistenceDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CConsistenceDlg(QWidget* parent = nullptr);
};

// A dialog that Enter and Escape never close: only its buttons and the
// close box do, so a key pressed in an entry cannot send or drop a change.
class CKeySafeDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    using CConsistenceDlg::CConsistenceDlg;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The About box.
class CAboutDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace vistrel
