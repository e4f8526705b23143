// Texts at the widget boundary of the configuration dialogs: the server's CP1252 texts
// become UTF-8 for Qt and back; folder paths keep the file system's own bytes.
#pragma once

#include <string>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "platform/cp1252.h"

namespace q2::config_ui {

inline QString qtTesto(const std::string& cp1252) { return QString::fromStdString(toUtf8(cp1252)); }
inline std::string daQt(const QString& testo) { return cp(testo.toStdString()); }

// A folder is opened by its bytes, so it travels as the file system names it.
inline QString qtPercorso(const std::string& percorso) {
    return QFile::decodeName(QByteArray::fromStdString(percorso));
}
inline std::string percorsoDaQt(const QString& percorso) { return QFile::encodeName(percorso).toStdString(); }

}  // namespace q2::config_ui
