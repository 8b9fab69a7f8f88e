#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;

namespace vistrel {

class CGradientProgressCtrl;

// The wait window: a message, a count line, the progress bar and Cancel.
class CSearchDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSearchDlg(QWidget* parent = nullptr);

    void SetMessage(const QString& text);
    void SetCount(const QString& text);
    void SetCancelText(const QString& text);
    void SetProgress(int percent);
    int Progress() const;
    QString CountText() const;
    void ShowCentredOn(QWidget* owner);

  signals:
    // Cancel asks the running operation to stop; the window stays until it has.
    void cancelRequested();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void reject() override;

  private:
    QLabel* message_;
    QLabel* count_;
    CGradientProgressCtrl* progress_;
    QPushButton* cancel_;
    QPoint dragOffset_;
};

}  // namespace vistrel
