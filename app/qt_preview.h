// frmScontrinoDemo on the desktop: the paper roll of the on-screen test register, a
// read-only text box in a fixed-pitch font with the logo inline, as the preview's logic
// (core/receipt_preview.h) fills it.
#pragma once

#include <vector>

#include <QWidget>

#include "core/receipt_preview.h"

class QTextEdit;

namespace q2 {

class QtPreviewWindow : public QWidget {
    Q_OBJECT
public:
    QtPreviewWindow();

    void showContent(const std::vector<PreviewLine>& lines, const Bitmap& logo);
    void clearContent();
    QTextEdit& box() const { return *rt_; }
    // The window as it looks scrolled to the top of the document (the logo and the header).
    QPixmap grabTop();

signals:
    void changed();

private:
    QTextEdit* rt_;
    friend class QtPreviewScreen;
};

// The screen the preview's logic draws on; it owns the window.
class QtPreviewScreen : public PreviewScreen {
public:
    QtPreviewScreen();
    ~QtPreviewScreen() override;

    void setVisible(bool visible) override;
    void contentCleared() override;
    void contentChanged(const std::vector<PreviewLine>& lines, const Bitmap& logo) override;

    QtPreviewWindow& window() const { return *window_; }

private:
    QtPreviewWindow* window_;
};

}  // namespace q2
