#include "TermSearch.h"

#include "GlossaryIndex.h"

namespace lookup {

namespace {

const QString kAll = QStringLiteral("All");
const QString kSelect = QStringLiteral("select * from data");

QString fromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString LowerText(const QString& text)
{
    return text.toLower();
}

bool IsAllScope(const QString& selectorText)
{
    return TrimSpaces(selectorText) == kAll;
}

QStringList GlossaryNames(const QStringList& selectorEntries)
{
    return selectorEntries.mid(1);
}

QString BuildWildcardPattern(const QString& text)
{
    QString pattern;
    pattern.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char('*'))
            pattern.append(c);
    }
    if (pattern.isEmpty() && !text.isEmpty())
        pattern = QStringLiteral("*");
    return pattern;
}

bool MatchesPrefix(const QString& loweredTerm, const QString& prefix)
{
    return loweredTerm.size() >= prefix.size() && loweredTerm.startsWith(prefix);
}

bool MatchesPattern(const QString& loweredTerm, const QString& pattern)
{
    if (pattern.isEmpty())
        return false; // no start position can hold an empty piece
    return loweredTerm.contains(pattern);
}

Glossary::Glossary(const QString& name)
{
    const QString path = GlossaryPath(name);
    if (path.isEmpty())
        return;
    try {
        modDB::OpenDatabase(connection_, path.toUtf8().toStdString());
        modDB::OpenRecordset(records_, connection_, kSelect.toStdString());
        open_ = records_.IsOpen();
    } catch (const std::exception&) {
        open_ = false;
    }
}

qint64 Glossary::RecordCount() const noexcept
{
    return open_ ? records_.RecordCount() : 0;
}

template <typename Visit>
void Glossary::walk(Visit&& visit)
{
    const qint64 count = RecordCount();
    if (count <= 0)
        return;
    const int key = records_.FieldIndex("Key");
    const int link = records_.FieldIndex("Link");
    try {
        records_.MoveFirst();
    } catch (const std::exception&) {
        return;
    }
    for (qint64 i = 0; i < count && !records_.AtEnd(); ++i) {
        try {
            if (!visit(key >= 0 ? records_.FieldView(key) : std::nullopt,
                       [&]() { return link >= 0 ? records_.FieldView(link) : std::nullopt; }))
                return;
        } catch (const std::exception&) {
            // A row that cannot be read is passed over.
        }
        try {
            records_.MoveNext();
        } catch (const std::exception&) {
            return;
        }
    }
}

QStringList Glossary::Terms(ScanMode mode, const QString& needle)
{
    QStringList out;
    walk([&](std::optional<std::string_view> key, auto&&) {
        if (!key)
            return true;
        QString term = fromStd(*key);
        bool take = true;
        switch (mode) {
        case ScanMode::Exact:
            take = MatchesPrefix(LowerText(term), needle);
            break;
        case ScanMode::WildCard:
            take = MatchesPattern(LowerText(term), needle);
            break;
        case ScanMode::Everything:
            break;
        }
        if (take)
            out.append(std::move(term));
        return true;
    });
    return out;
}

std::optional<QString> Glossary::FindLink(const QString& term, bool* matched)
{
    const QString wanted = LowerText(term);
    std::optional<QString> result;
    bool found = false;
    walk([&](std::optional<std::string_view> key, auto&& readLink) {
        if (!key || LowerText(fromStd(*key)) != wanted)
            return true;
        found = true;
        if (const auto link = readLink())
            result = fromStd(*link);
        return false;
    });
    if (matched)
        *matched = found;
    return result;
}

void FindTermLink(const QStringList& glossaryNames, QString& link)
{
    for (const QString& name : glossaryNames) {
        Glossary glossary(name);
        bool matched = false;
        const auto found = glossary.FindLink(link, &matched);
        if (matched) {
            // A matching row without a Link ends the walk and leaves the term.
            if (found)
                link = *found;
            return;
        }
    }
}

QList<QStringList> ScanGlossaries(const QStringList& glossaryNames, ScanMode mode, const QString& needle)
{
    QList<QStringList> out;
    out.reserve(glossaryNames.size());
    for (const QString& name : glossaryNames) {
        Glossary glossary(name);
        out.append(glossary.Terms(mode, needle));
    }
    return out;
}

QString TermNotFoundText()
{
    return QStringLiteral("Keyword not found - Please search in google") + QChar(13)
        + QStringLiteral("Or write to us so that we can add the term in our dictionary");
}

QString EnterSearchTermText()
{
    return QStringLiteral("Please Enter Search Term");
}

} // namespace lookup
