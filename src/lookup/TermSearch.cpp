#include "TermSearch.h"

#include <QCoreApplication>

#include "GlossaryIndex.h"
#include "TextRules.h"

namespace lookup {

namespace {

const QString kAll = QStringLiteral("All");
const QString kSelect = QStringLiteral("select * from data");

// Most terms are plain ASCII: those are matched on their bytes, and only the
// other terms go through QString's Unicode lower-casing. Both give the same
// answer, since lower-casing ASCII text gives ASCII text.
bool isAscii(std::string_view text) noexcept
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char lowerAscii(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The needle as ASCII bytes, or nullopt when it holds other characters.
std::optional<std::string> asciiNeedle(const QString& needle)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(needle.size()));
    for (const QChar c : needle) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

// A lower-cased needle compared with an ASCII term.
struct AsciiMatcher {
    explicit AsciiMatcher(const QString& needle)
        : bytes(asciiNeedle(needle))
    {
    }

    bool prefix(std::string_view term) const
    {
        if (!bytes)
            return false; // a lower-cased ASCII term holds no other characters
        if (term.size() < bytes->size())
            return false;
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            if (lowerAscii(term[i]) != (*bytes)[i])
                return false;
        }
        return true;
    }

    bool piece(std::string_view term)
    {
        if (!bytes || bytes->empty() || term.size() < bytes->size())
            return false;
        lowered.assign(term);
        for (char& c : lowered)
            c = lowerAscii(c);
        return lowered.find(*bytes) != std::string::npos;
    }

    bool equal(std::string_view term) const
    {
        if (!bytes || term.size() != bytes->size())
            return false;
        for (std::size_t i = 0; i < term.size(); ++i) {
            if (lowerAscii(term[i]) != (*bytes)[i])
                return false;
        }
        return true;
    }

    std::optional<std::string> bytes;
    std::string lowered;
};

} // namespace

bool IsAllScope(const QString& selectorText)
{
    return ui::TrimSpaces(selectorText) == kAll;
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
    if (mode == ScanMode::Everything)
        out.reserve(static_cast<qsizetype>(RecordCount()));
    AsciiMatcher ascii(needle);
    walk([&](std::optional<std::string_view> key, auto&&) {
        if (!key)
            return true;
        bool take = true;
        if (mode != ScanMode::Everything) {
            const bool exact = mode == ScanMode::Exact;
            if (isAscii(*key)) {
                take = exact ? ascii.prefix(*key) : ascii.piece(*key);
            } else {
                const QString lowered = ui::LowerText(ui::FromStd(*key));
                take = exact ? MatchesPrefix(lowered, needle) : MatchesPattern(lowered, needle);
            }
        }
        if (take)
            out.append(ui::FromStd(*key));
        return true;
    });
    return out;
}

std::optional<QString> Glossary::FindLink(const QString& term, bool* matched)
{
    const QString wanted = ui::LowerText(term);
    const AsciiMatcher ascii(wanted);
    std::optional<QString> result;
    bool found = false;
    walk([&](std::optional<std::string_view> key, auto&& readLink) {
        if (!key)
            return true;
        if (isAscii(*key) ? !ascii.equal(*key) : ui::LowerText(ui::FromStd(*key)) != wanted)
            return true;
        found = true;
        if (const auto link = readLink())
            result = ui::FromStd(*link);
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
    return QCoreApplication::translate("lookup", "Keyword not found - Please search in google") + QChar(13)
        + QCoreApplication::translate("lookup", "Or write to us so that we can add the term in our dictionary");
}

QString EnterSearchTermText()
{
    return QCoreApplication::translate("lookup", "Please Enter Search Term");
}

} // namespace lookup
