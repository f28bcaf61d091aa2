// File names are bytes. A name that is not UTF-8 (a Latin-1 "é", a damaged
// name) still names its file, whatever the locale says: as text, each byte
// that is not part of a UTF-8 character is kept as a lone surrogate
// U+DC80..U+DCFF, which no UTF-8 text decodes to, so the scene can split and
// join names as text and the file system gets the very bytes back.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace marquee {

// The bytes as text: UTF-8 where they are UTF-8, each other byte kept.
QString textOfName(const QByteArray& bytes);
// The text's bytes: UTF-8, with each kept byte as it was.
QByteArray nameOfText(const QString& text);
// Whether the text keeps a byte that is not UTF-8.
bool keepsRawBytes(const QString& text);

// Opens the named file (from the root when the name does not begin with
// "/") for reading, never waiting on one that is not a regular file (a FIFO
// would hold the scene forever): "" then, else why not: "no such file", "a
// directory", "not a regular file", "cannot be read (REASON)".
QString openRegularFile(const QString& name, QFile* file);

// The text of the current directory, "" when it cannot be had.
QString currentDirectory();

}  // namespace marquee
