/*
 * The picture and three labels are laid out once, and each show replaces the texts, centres the
 * window and paints it. It returns without waiting for the operator, and the window stays up until
 * hide is called. The labels belong to the window as its children; labels_ holds plain pointers to
 * them.
 */
#include "app/qt_wait_window.h"

#include <QLabel>

#include "app/qt_look.h"

namespace q2 {

// A tool window with a title and no system menu: out of the task bar, and not closable by
// the operator while the register works.
QtWaitWindow::QtWaitWindow() : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmWaitChiusuraFiscale"));
    setWindowTitle(QStringLiteral("Quilmera2"));
    setWindowIcon(look::programIcon());
    setFixedSize(look::px(5475), look::px(3555));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(look::twipsRect(180, 180, 1080, 1020));
    picture->setPixmap(look::registerPicture(look::px(1080)));
    // Stretches the pixmap to the label's rectangle, which is not square, whatever size the
    // picture comes in.
    picture->setScaledContents(true);

    struct Layout {
        const char* name;
        QRect at;
        double points;
        bool bold;
        bool red;
    };
    const Layout layout[3] = {
        {"Label1", look::twipsRect(1620, 180, 3495, 1035), 13.5, true, false},
        {"Label2", look::twipsRect(240, 1500, 4935, 975), 12, false, false},
        {"Label3", look::twipsRect(180, 2640, 5055, 795), 9.75, true, true},
    };
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(layout[i].name));
        l->setGeometry(layout[i].at);
        l->setFont(look::formFont(QStringLiteral("MS Sans Serif"), layout[i].points, layout[i].bold));
        // Only the first label is centred vertically; the others start at the top, so longer text
        // wraps downwards.
        l->setAlignment(Qt::AlignHCenter | (i == 0 ? Qt::AlignVCenter : Qt::AlignTop));
        l->setWordWrap(true);
        if (layout[i].red) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, look::warningRed());
            l->setPalette(pal);
        }
        labels_[i] = l;
    }
}

// Counts from 1, as the object names do: 1 gives labels_[0], while 0 or 4 gives nullptr.
QLabel* QtWaitWindow::label(int n) const { return n >= 1 && n <= 3 ? labels_[n - 1] : nullptr; }

void QtWaitWindow::show(const WaitWindowTexts& texts) {
    labels_[0]->setText(look::text(texts.label1));
    labels_[1]->setText(look::text(texts.label2));
    labels_[2]->setText(look::text(texts.label3));
    look::centreOnScreen(*this);
    QWidget::show();
    raise();
    // The driver may keep the thread until the register answers: paint the texts now.
    repaint();
}

// Without the qualifier this would call itself without end.
void QtWaitWindow::hide() { QWidget::hide(); }

}  // namespace q2
