/*
 * Formats the three version numbers, fixed at compile time by macros, into three differently
 * worded texts. Each text reads the same three constants, so the numbers shown cannot differ from
 * one display to another.
 */
#include "core/version.h"

namespace q2 {

namespace {
constexpr int kMajor = QUILMERA2_VERSION_MAJOR;
constexpr int kMinor = QUILMERA2_VERSION_MINOR;
constexpr int kRevision = QUILMERA2_VERSION_REVISION;
}  // namespace

std::string TestoVersioneSplash() {
    return "versione " + std::to_string(kMajor) + "." + std::to_string(kMinor) + " rev. " + std::to_string(kRevision);
}

std::string TestoVersioneTray() {
    return "Registratore di cassa V." + std::to_string(kMajor) + "." + std::to_string(kMinor) + "." +
           std::to_string(kRevision);
}

std::string TestoRelease() {
    return "release " + std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kRevision);
}

}  // namespace q2
