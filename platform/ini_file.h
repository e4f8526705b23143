// Reading and writing INI files the way the private-profile functions do:
// section and key names match without regard to letter case and to blanks around them;
// a value is the text after "=" without the blanks around it.
#pragma once

#include <string>

namespace q2::ini {

// Returns `deflt` when the file, the section or the key does not exist.
std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& deflt, const std::string& path);

// Creates the file, the section or the key when missing, else replaces the value;
// the rest of the file is kept as it was. Written through a temporary file and a rename.
// Returns false when the system refused the write (errno tells why).
bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path);

}  // namespace q2::ini
