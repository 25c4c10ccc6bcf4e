/*
 * Writes favourites as three-column CSV in UTF-8 and reads such a file back. Export sends each
 * record through row and field, which add quotes where they are needed. Import decodes the bytes,
 * has parse split them into rows along with the line each one starts on, and then checks every row
 * before making a record of it. Import is all or nothing: the first fault gives nullopt and, if
 * the caller passed a string for it, an error text.
 */
#include "FavouritesCsv.h"

#include <QCoreApplication>
#include <QStringConverter>
#include <QStringDecoder>

namespace quorlin::userdata {
namespace {

// A text the user may read, marked with QT_TRANSLATE_NOOP("userdata", ...).
QString translated(const char* text)
{
    return QCoreApplication::translate("userdata", text);
}

// Quotes a text that would otherwise be split or misread, doubling the quotes inside it: a "b"
// becomes "a ""b""". Outer spaces are quoted too, as some CSV readers trim them.
QString field(const QString& text)
{
    // The isEmpty test must come before front and back, which may not be called on an empty
    // string.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
        || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString row(const QString& a, const QString& b, const QString& c)
{
    return field(a) + QLatin1Char(',') + field(b) + QLatin1Char(',') + field(c) + QLatin1String("\r\n");
}

// Returns false in every case, so that parse can report a fault and leave in one statement; error
// may be null.
bool fail(QString* error, int line, const QString& why)
{
    if (error)
        *error = translated(QT_TRANSLATE_NOOP("userdata", "line %1: %2")).arg(line).arg(why);
    return false;
}

// Splits the text into rows of fields; false (with the error) on a fault.
bool parse(const QString& text, QList<QStringList>* rows, QList<int>* lines, QString* error)
{
    QStringList fields;
    QString current;
    bool inQuotes = false;
    // Stays set from the opening quote until the field ends, so that text after the closing quote
    // is noticed.
    bool wasQuoted = false;
    // Tells a blank line from a row whose single field is a quoted empty string; both leave
    // current empty.
    bool rowHasText = false;
    int line = 1;
    // The line on which the row began; line itself moves on inside a quoted field that holds line
    // breaks.
    int rowLine = 1;
    const qsizetype n = text.size();
    // Closes the last field and the row. A blank line arrives as one empty field without
    // rowHasText and is dropped, so rows and lines stay in step with each other but not with the
    // file's line numbers.
    auto endRow = [&] {
        fields.append(current);
        if (rowHasText || fields.size() > 1) {
            rows->append(fields);
            lines->append(rowLine);
        }
        fields.clear();
        current.clear();
        wasQuoted = false;
        rowHasText = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote and both characters are consumed: "a""b"
                // reads as a"b. A single quote closes the field.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    current += c;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // Counting only line feeds makes a CR LF pair inside quotes one line.
                if (c == QLatin1Char('\n'))
                    ++line;
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            fields.append(current);
            current.clear();
            wasQuoted = false;
            rowHasText = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r')) {
                // CR LF counts as one break and a lone line feed is accepted as well; a lone
                // carriage return is refused.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                else
                    return fail(error, line, translated(QT_TRANSLATE_NOOP("userdata", "a carriage return outside quotes")));
            }
            endRow();
            ++line;
            rowLine = line;
        } else if (c == QLatin1Char('"')) {
            if (!current.isEmpty() || wasQuoted)
                return fail(error, line, translated(QT_TRANSLATE_NOOP("userdata", "a double quote inside an unquoted field")));
            inQuotes = true;
            wasQuoted = true;
            rowHasText = true;
        } else {
            // Even a space between the closing quote and the comma is refused.
            if (wasQuoted)
                return fail(error, line, translated(QT_TRANSLATE_NOOP("userdata", "text after a closing double quote")));
            current += c;
            rowHasText = true;
        }
    }
    // Reports the row's first line, because line has by now run on to the end of the text.
    if (inQuotes)
        return fail(error, rowLine, translated(QT_TRANSLATE_NOOP("userdata", "a quoted field is not closed")));
    // Takes in a last row without a line break; after a final break all three are clear and no
    // extra row appears.
    if (rowHasText || !current.isEmpty() || !fields.isEmpty())
        endRow();
    return true;
}

} // namespace

QByteArray FavouritesToCsv(const QList<TermRecord>& records)
{
    // The column names are left untranslated so that import recognises them whatever the program's
    // language.
    QString text = row(QStringLiteral("glossary"), QStringLiteral("term"), QStringLiteral("link"));
    for (const TermRecord& r : records)
        text += row(r.glossary, r.term, r.link);
    return text.toUtf8();
}

std::optional<QList<TermRecord>> FavouritesFromCsv(const QByteArray& csv, QString* error)
{
    // Stateless makes a sequence cut off at the end of the data an error instead of holding it for
    // a further call.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decode(csv);
    // A byte order mark left in front would join the first field, and the header would no longer
    // be recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Meaningful only after the conversion to QString above, which is when the bytes are decoded.
    if (decode.hasError()) {
        if (error)
            *error = translated(QT_TRANSLATE_NOOP("userdata", "the file is not UTF-8 text"));
        return std::nullopt;
    }
    QList<QStringList> rows;
    QList<int> lines;
    if (!parse(text, &rows, &lines, error))
        return std::nullopt;

    QList<TermRecord> out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList& r = rows.at(i);
        // Only the first row kept by parse can be the header, in any letter case; the same words
        // further down are read as a favourite.
        if (i == 0 && r.size() == 3 && r.at(0).compare(QLatin1String("glossary"), Qt::CaseInsensitive) == 0
            && r.at(1).compare(QLatin1String("term"), Qt::CaseInsensitive) == 0
            && r.at(2).compare(QLatin1String("link"), Qt::CaseInsensitive) == 0)
            continue;
        if (r.size() != 3) {
            fail(error, lines.at(i), translated(QT_TRANSLATE_NOOP("userdata", "%1 fields where glossary, term and link were expected")).arg(r.size()));
            return std::nullopt;
        }
        // The glossary may be empty; only term and link are required.
        if (r.at(1).isEmpty() || r.at(2).isEmpty()) {
            fail(error, lines.at(i), translated(QT_TRANSLATE_NOOP("userdata", "a favourite without a term or a link")));
            return std::nullopt;
        }
        out.append(TermRecord{r.at(0), r.at(1), r.at(2)});
    }
    // An empty file or a lone header gives an empty list, which is distinct from the nullopt of a
    // failure.
    return out;
}

} // namespace quorlin::userdata
