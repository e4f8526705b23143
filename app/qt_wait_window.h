// frmWaitChiusuraFiscale: the modeless window shown while the register runs the fiscal
// closure (or a driver's own long wait).
#pragma once

#include <QWidget>

#include "facade/wait_window.h"

class QLabel;

namespace q2 {

class QtWaitWindow : public QWidget, public WaitWindow {
    Q_OBJECT
public:
    QtWaitWindow();

    void show(const WaitWindowTexts& texts) override;
    void hide() override;

    QLabel* label(int n) const;

private:
    QLabel* labels_[3];
};

}  // namespace q2
