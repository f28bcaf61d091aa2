#include "still_check.h"

#include "file_names.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace marquee {

QString stillProblem(const QString& path)
{
    QFile file;
    const QString unopened = openRegularFile(path, &file);
    if (unopened == QLatin1String("a directory"))
        return QStringLiteral("a directory, not a picture");
    if (!unopened.isEmpty())
        return unopened;
    // Its format from what it holds, as the scene's image finds it. Read
    // through at an eighth of its size: a JPEG is then decoded to the end
    // without the memory of the whole picture.
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(QSize(std::max(1, size.width() / 8), std::max(1, size.height() / 8)));
    if (reader.read().isNull())
        return QStringLiteral("not a picture (%1)").arg(reader.errorString());
    return QString();
}

}  // namespace marquee
