/*
 * Converts the server's text, measurements and bitmaps into Qt types, and paints the program's
 * pictures in code instead of loading image files. One vector drawing of the register serves many
 * uses: registerPicture scales it to a pixel size, and both programIcon and splashBackground build
 * on that result. The functions keep no state between calls, so a picture is painted anew each
 * time it is asked for. Since they work with pixmaps, the picture functions need the
 * QGuiApplication to exist first.
 */
#include "app/qt_look.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QWidget>

#include "core/bitmap.h"
#include "platform/cp1252.h"

namespace q2::look {

QString text(const std::string& cp1252) {
    // fromStdString expects UTF-8, so the conversion must come first; raw CP1252 bytes would turn
    // accented letters into garbage. Only CR LF pairs are replaced below, a lone CR stays.
    QString s = QString::fromStdString(toUtf8(cp1252));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// Position and size are rounded separately, so a right edge can differ by a pixel from the rounded
// sum: left 112 and width 112 give 7 + 7 = 14, while 224 twips alone give 15.
QRect twipsRect(int left, int top, int width, int height) { return QRect(px(left), px(top), px(width), px(height)); }

QFont formFont(const QString& family, double points, bool bold) {
    QFont f;
    f.setFamilies({family, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    // Adding 0.5 before the cast rounds to the nearest pixel: 8.25 points give 11, 10 points give
    // 13.33 and so 13. A point size would instead follow the screen's own dpi and could outgrow
    // the layout.
    f.setPixelSize(static_cast<int>(points * 96.0 / 72.0 + 0.5));
    f.setBold(bold);
    return f;
}

QFont receiptFont(double points, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Monospace")});
    // The hint and the fixed pitch steer Qt's substitution when none of the families is installed;
    // columns aligned with spaces need characters of equal width.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(static_cast<int>(points * 96.0 / 72.0 + 0.5));
    f.setBold(bold);
    return f;
}

QColor darkBlue() { return QColor(0x00, 0x00, 0x80); }
QColor warningRed() { return QColor(0xc0, 0x00, 0x00); }

namespace {

// The register drawn on a 100 x 100 grid: a receipt coming out of the top, the display,
// the body with its keys and the cash drawer.
void paintRegister(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    // Receipt.
    QPainterPath paper;
    paper.moveTo(56, 4);
    paper.lineTo(84, 4);
    paper.lineTo(84, 34);
    paper.lineTo(56, 34);
    paper.closeSubpath();
    p.setPen(QPen(QColor(0x90, 0x98, 0xa4), 1.2));
    p.setBrush(Qt::white);
    p.drawPath(paper);
    p.setPen(QPen(QColor(0x9a, 0xa6, 0xb4), 1.6));
    // Four lines of print, at y = 10, 15, 20 and 25; those at 15 and 25 run to x = 80, the others
    // stop at 74.
    for (int y = 10; y <= 26; y += 5) p.drawLine(QPointF(60, y), QPointF(y % 10 ? 80 : 74, y));

    // Display head.
    QLinearGradient head(0, 18, 0, 42);
    head.setColorAt(0, QColor(0x4a, 0x5d, 0x78));
    head.setColorAt(1, QColor(0x2c, 0x3b, 0x52));
    p.setPen(QPen(QColor(0x1d, 0x28, 0x38), 1.2));
    p.setBrush(head);
    p.drawRoundedRect(QRectF(12, 22, 40, 20), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0f, 0x2a, 0x1c));
    p.drawRoundedRect(QRectF(16, 26, 32, 11), 1.5, 1.5);
    p.setBrush(QColor(0x5c, 0xe0, 0x8a));
    // Five lit digits, the first from x = 19 and the last ending at 45, which leaves 3 units free
    // at both ends of the display.
    for (int i = 0; i < 5; ++i) p.drawRect(QRectF(19 + i * 5.6, 29, 3.6, 5));

    // Body.
    QLinearGradient body(0, 36, 0, 80);
    body.setColorAt(0, QColor(0x6f, 0x86, 0xa6));
    body.setColorAt(1, QColor(0x3d, 0x51, 0x6e));
    QPainterPath shape;
    shape.moveTo(10, 40);
    shape.lineTo(90, 40);
    shape.lineTo(96, 80);
    shape.lineTo(4, 80);
    shape.closeSubpath();
    p.setPen(QPen(QColor(0x1d, 0x28, 0x38), 1.4));
    p.setBrush(body);
    // Painted after the display head, whose foot reaches y = 42, so the body starting at 40 covers
    // it and the head seems to stand behind.
    p.drawPath(shape);
    // Keys.
    p.setPen(Qt::NoPen);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) {
            // Each lower row moves 1.5 units to the left, following the body's slanted left side.
            const double x = 16 + c * 12 - r * 1.5;
            const double y = 46 + r * 10;
            p.setBrush(c == 5 ? QColor(0xf0, 0xa0, 0x3c) : QColor(0xee, 0xf2, 0xf7));
            p.drawRoundedRect(QRectF(x, y, 8.5, 6.5), 1.5, 1.5);
        }
    }
    // Drawer.
    QLinearGradient drawer(0, 80, 0, 96);
    drawer.setColorAt(0, QColor(0x33, 0x44, 0x5c));
    drawer.setColorAt(1, QColor(0x22, 0x2e, 0x40));
    p.setPen(QPen(QColor(0x1d, 0x28, 0x38), 1.4));
    p.setBrush(drawer);
    p.drawRoundedRect(QRectF(4, 80, 92, 15), 2, 2);
    p.setPen(QPen(QColor(0xb8, 0xc4, 0xd4), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(42, 87.5), QPointF(58, 87.5));
}

}  // namespace

QPixmap registerPicture(int size) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined, so it must be cleared before painting or the area
    // around the drawing would show rubbish.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Pen widths scale along with the shapes: at size 32 the factor is 0.32 and a 1.2 outline
    // becomes about 0.4 pixels.
    p.scale(size / 100.0, size / 100.0);
    paintRegister(p);
    return pm;
}

QIcon programIcon() {
    QIcon icon;
    // Each size is painted from the vector drawing, which stays sharper than shrinking one large
    // picture.
    for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(registerPicture(size));
    return icon;
}

QPixmap lightPicture(bool connected, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = connected ? QColor(0x1f, 0xa8, 0x4a) : QColor(0xd2, 0x2b, 0x2b);
    const QColor light = connected ? QColor(0x9c, 0xf5, 0xb4) : QColor(0xff, 0xa8, 0xa0);
    const QColor dark = connected ? QColor(0x0c, 0x5c, 0x26) : QColor(0x7a, 0x10, 0x10);
    // The inset of 1.5 leaves room for the outline, which reaches 0.6 beyond the disc, so the edge
    // is not clipped.
    const QRectF disc(1.5, 1.5, size - 3.0, size - 3.0);
    // The bright spot sits up and to the left of the centre, which makes the disc look like a lit
    // ball: at size 20 the centre is (10, 10) and the spot (7, 6.4).
    QRadialGradient g(disc.center() - QPointF(size * 0.15, size * 0.18), size * 0.62);
    g.setColorAt(0, light);
    g.setColorAt(0.45, base);
    g.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 1.2));
    p.setBrush(g);
    p.drawEllipse(disc);
    return pm;
}

QPixmap splashBackground(int width, int height) {
    QPixmap pm(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x1b, 0x3a, 0x66));
    g.setColorAt(1, QColor(0x0b, 0x1a, 0x33));
    p.fillRect(pm.rect(), g);
    // A light band across the lower part, and the register large and faint on the right.
    QLinearGradient band(0, height * 0.62, 0, height);
    band.setColorAt(0, QColor(255, 255, 255, 28));
    band.setColorAt(1, QColor(255, 255, 255, 6));
    p.fillRect(QRectF(0, height * 0.62, width, height * 0.38), band);
    p.setOpacity(0.16);
    const int big = height * 9 / 10;
    // An eighth of the register hangs over the right edge and is clipped: with height 200 it is
    // 180 pixels large, starts 10 from the top and passes the edge by 22.
    p.drawPixmap(width - big + big / 8, (height - big) / 2, registerPicture(big));
    // Without this reset the border below would be as faint as the register.
    p.setOpacity(1.0);
    p.setPen(QPen(QColor(0x8f, 0xb4, 0xe6), 2));
    p.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on the rectangle, so an inset of 1 keeps the whole border inside
    // the pixmap.
    p.drawRect(QRectF(1, 1, width - 2, height - 2));
    return pm;
}

QImage toImage(const Bitmap& bitmap) {
    if (bitmap.empty()) return {};
    QImage image(bitmap.width, bitmap.height, QImage::Format_RGB888);
    const int stride = bitmap.width * 3;
    // Rows are copied one at a time because QImage pads each scan line to a multiple of 4 bytes,
    // while the source rows are packed: a width of 5 takes 15 bytes there and 16 here.
    for (int y = 0; y < bitmap.height; ++y)
        std::copy_n(bitmap.rgb.data() + static_cast<std::size_t>(y) * stride, stride, image.scanLine(y));
    return image;
}

void centreOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // move() positions the window including its frame, so the frame's rectangle is centred, not
    // the client area.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace q2::look
