/*
 * Gives GoogleTest PrintTo overloads so that Qt values in failure messages print as quoted text,
 * bracketed URLs, X-style geometry and brace lists of rectangles.
 */
#pragma once

// Readable Qt values in test failure messages.
#include <QRect>
#include <QRegion>
#include <QString>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << '<' << url.toString().toStdString() << '>';
}

// A 40x20 rectangle at (-5,3) prints as 40x20-5+3, because a negative number supplies its own
// sign.
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.width() << 'x' << r.height() << (r.x() < 0 ? "" : "+") << r.x() << (r.y() < 0 ? "" : "+")
         << r.y();
}

inline void PrintTo(const QRegion& region, std::ostream* out)
{
    *out << '{';
    // The separator starts empty so no comma comes before the first rectangle.
    const char* separator = "";
    for (const QRect& r : region) {
        *out << separator;
        PrintTo(r, out);
        separator = ", ";
    }
    *out << '}';
}
