#pragma once

#include <QComboBox>

namespace vistrel {

// The grid's in-place drop-down. Picking an entry, Enter or losing the focus
// completes the choice; Escape on the closed list cancels. Reported once.
class CMyComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CMyComboBox(QWidget* parent = nullptr);

  signals:
    void choiceCompleted();
    void choiceCancelled();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Finish(bool completed);

    bool finished_ = false;
};

}  // namespace vistrel
