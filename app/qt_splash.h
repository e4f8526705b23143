// frmSplash: the borderless window centred on the screen while the server starts.
#pragma once

#include <QWidget>

#include "core/startup.h"

class QLabel;

namespace q2 {

class QtSplash : public QWidget, public SplashView {
    Q_OBJECT
public:
    QtSplash();

    void show(const std::string& versionText) override;
    void close() override;
    bool visible() const override { return isVisible(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* version_;
};

}  // namespace q2
