#pragma once
// Qt strings in tests: readable failure output, and lists written as literals.
#include <initializer_list>
#include <ostream>

#include <QString>
#include <QStringList>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i ? ", " : " ");
        PrintTo(texts[i], out);
    }
    *out << " }";
}

namespace quorlin::test {

// A list of UTF-8 literals.
inline QStringList Q(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

} // namespace quorlin::test
