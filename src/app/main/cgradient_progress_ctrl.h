#pragma once

#include <QWidget>

namespace vistrel {

// A progress bar painted as a colour gradient, with an optional percentage.
class CGradientProgressCtrl : public QWidget {
    Q_OBJECT
  public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void SetPos(int position);
    int Pos() const { return position_; }
    void SetShowPercent(bool show) { showPercent_ = show; }

    QSize sizeHint() const override { return {300, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
    bool showPercent_ = false;
};

}  // namespace vistrel
