// A picture as a rich-text picture block: the picture recorded into a Windows metafile
// (the records a metafile recorder writes for "draw this bitmap at its own size"), the
// metafile written out in hexadecimal inside "{\pict\wmetafile8 ...}", and the splicing of
// that block into a rich-text box at its caret.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/bitmap.h"

namespace q2 {

// A random fraction from 0 up to (not including) 1.
using RandomFraction = std::function<double()>;
double Rnd();

// The byte as two upper-case hexadecimal digits with a leading zero.
std::string ByteEsadecimale(std::uint8_t Dato);

// The bytes of a standard Windows metafile (no placeable header) that sets the anisotropic
// mapping mode, a window of the bitmap's size at (0, 0), saves the drawing state, copies the
// whole bitmap to (0, 0) with SRCCOPY as a device-independent bitmap (24 bits a pixel),
// restores the state and ends.
std::string metafileOf(const Bitmap& Immagine);

// The RTF picture block of the picture. The metafile passes through the temporary file
// "~pic<n>.tmp" in `folder` (a file of that name is deleted first; the file is removed at
// the end). A file that cannot be written or read back throws the file error.
std::string BloccoImmagineRTF(const std::string& folder, const Bitmap& Immagine,
                              const RandomFraction& random = Rnd);

// What PicToRTF needs of a rich-text box.
class RichTextBox {
public:
    virtual ~RichTextBox() = default;
    virtual std::string SelText() const = 0;
    // Replaces the selection; the caret ends after the inserted text.
    virtual void setSelText(const std::string& text) = 0;
    virtual std::string TextRTF() const = 0;
    virtual void setTextRTF(const std::string& rtf) = 0;
    // Position of `text` in the box's plain text, counted from 0; -1 when it is not there.
    virtual long Find(const std::string& text) const = 0;
    virtual void setSelStart(long position) = 0;
};

// Puts the picture into the box at the caret and leaves the caret just after it. The box
// writes the two marker characters 157 and 129 as the escapes \'9d and \'81.
void PicToRTF(RichTextBox& Box, const Bitmap& Immagine, const std::string& folder,
              const RandomFraction& random = Rnd);

}  // namespace q2
