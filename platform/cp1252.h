// Text is handled as CP1252 bytes, one byte per character; UTF-8 only at display boundaries.
#pragma once

#include <string>
#include <string_view>

namespace q2 {

// Converts UTF-8 (our source files) to CP1252; characters CP1252 lacks become "?".
std::string cp(std::string_view utf8);
// A text file as a client may write it: CP1252 as it is, or UTF-8 when it begins with the
// UTF-8 byte order mark or when every byte above 7Fh belongs to a well-formed UTF-8
// sequence. `text` receives the CP1252 bytes (the mark dropped). False when a UTF-8
// character has no CP1252 equivalent: `badOffset` is the offset in `text` where "?" stands
// for the first such character.
bool isUtf8Text(std::string_view bytes);
bool textFromFile(std::string_view bytes, std::string& text, std::size_t& badOffset);
// Converts CP1252 bytes to UTF-8 for a screen or a terminal.
std::string toUtf8(std::string_view cp1252);

// Upper-casing of CP1252 letters, accented ones included (è -> È).
char upperChar(char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// The plain Latin letter of a CP1252 letter with an accent or other mark, in its case
// ("È" -> "E", "à" -> "a", "ç" -> "c", "Ø" -> "O"); every other byte as it is. Ligatures
// and letters without a plain form become the nearest one ("Æ" -> "A", "ß" -> "s").
char plainLetter(char c);

// Trims blanks (spaces only) at both ends; tabs stay.
std::string trim(std::string_view s);
// Trims spaces and tabs at both ends, as INI names and values and numeric fields are read.
std::string_view trimBlanks(std::string_view s);

}  // namespace q2
