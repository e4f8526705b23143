// What every window of the desktop front end shares: the text conversion at the widget
// boundary, the window geometry of the original forms (twips) and their fonts, and the
// pictures the program draws for itself (icon, logo, connection lights).
#pragma once

#include <string>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

class QWidget;

namespace q2 {

struct Bitmap;

namespace look {

// CP1252 text of the server as the widgets show it; CR LF line ends become plain ones.
QString text(const std::string& cp1252);

// The forms are laid out in twips, 15 to a pixel on a 96-dpi screen.
constexpr int px(int twips) { return (twips + 7) / 15; }
QRect twipsRect(int left, int top, int width, int height);

// A font of the forms: the family (with look-alike fall-backs on systems without it) at a
// pixel size that matches the point size on a 96-dpi screen, so text fits the twips layout.
QFont formFont(const QString& family, double points, bool bold = false);
// The fixed-pitch font of the receipts (Courier New).
QFont receiptFont(double points, bool bold = false);

// Dark blue and red of the forms' labels.
QColor darkBlue();
QColor warningRed();

// The program's icon (window icons and the notification icon).
QIcon programIcon();
// A cash-register picture of the given size (logo of the main window and the small forms).
QPixmap registerPicture(int size);
// The connected (green) and disconnected (red) lights of the main window.
QPixmap lightPicture(bool connected, int size);
// The splash window's background.
QPixmap splashBackground(int width, int height);

QImage toImage(const Bitmap& bitmap);

// Centres a window on the screen it is on (the primary one when it has none yet).
void centreOnScreen(QWidget& window);

}  // namespace look
}  // namespace q2
