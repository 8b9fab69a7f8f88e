#pragma once

#include <QLineEdit>

namespace vistrel {

// The grid's in-place editor. Enter or losing the focus accepts, Escape
// cancels; either is reported once, whatever follows.
class CMyEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit CMyEdit(QWidget* parent = nullptr);

  signals:
    void editAccepted();
    void editCancelled();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Finish(bool accepted);

    bool finished_ = false;
};

}  // namespace vistrel
