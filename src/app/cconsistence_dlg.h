#pragma once

#include <QDialog>

namespace vistrel {

// Base of the program's dialogs: one common font; layouts do the scaling.
class CConsistenceDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CConsistenceDlg(QWidget* parent = nullptr);
};

// The About box.
class CAboutDlg : public CConsistenceDlg {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace vistrel
