/*
 * The labels are built once, and each show changes only the version text before centring and
 * painting the window. The painting is immediate, so the splash appears even if start-up keeps the
 * thread from the event loop.
 */
#include "app/qt_splash.h"

#include <QLabel>
#include <QPainter>

#include "app/qt_look.h"

namespace q2 {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 280;

// The parent owns the label and deletes it. The colour goes into WindowText, the palette role a
// label draws its text with.
QLabel* text(QWidget* parent, const char* name, const QString& s, const QFont& font, const QColor& colour, QRect at) {
    auto* l = new QLabel(s, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setGeometry(at);
    return l;
}

}  // namespace

QtSplash::QtSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowIcon(look::programIcon());
    setFixedSize(kWidth, kHeight);

    const QString family = QStringLiteral("MS Sans Serif");
    text(this, "Label1", QStringLiteral("Quilmera 2"), look::formFont(family, 30, true), Qt::white,
         QRect(36, 52, 400, 54));
    text(this, "Label2", QStringLiteral("server registratore di cassa"), look::formFont(family, 14),
         QColor(0xdb, 0xe6, 0xf5), QRect(40, 110, 400, 26));
    text(this, "Label3", QStringLiteral("per Windows (R) 7,8,10, server"), look::formFont(family, 9.75),
         QColor(0xa9, 0xbf, 0xde), QRect(40, 140, 400, 20));
    version_ = text(this, "lbVersion", {}, look::formFont(family, 9.75, true), Qt::white, QRect(40, 226, 400, 22));
}

void QtSplash::show(const std::string& versionText) {
    version_->setText(look::text(versionText));
    look::centreOnScreen(*this);
    // Qualified because the show declared here hides the base class's own.
    QWidget::show();
    raise();
    repaint();
}

// Hiding sends no close event and keeps the labels, so the window can be shown again.
void QtSplash::close() { hide(); }

void QtSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Child widgets are painted after their parent, so the labels lie over this background.
    p.drawPixmap(0, 0, look::splashBackground(width(), height()));
}

}  // namespace q2
