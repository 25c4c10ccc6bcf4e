/*
 * Looks a keyword up in the glossaries of a folder and writes the matches as tab-separated lines
 * or JSON objects. RunLookup sets the password and folder in modDB, reads the catalogue's names,
 * then loads each glossary whole into a Terms. An exact pass, a prefix pass and the suggestion
 * indexes then add to one match list, and a shared set of glossary and row pairs keeps a row from
 * being listed twice. Matches point into the loaded glossaries, so these must stay where they are
 * until the output is written.
 */
#include "GlossaryLookup.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "Concurrently.h"
#include "GlossaryTool.h"
#include "GlossaryText.h"
#include "StoreError.h"
#include "Suggestions.h"
#include "modDB.h"

namespace quorlin::tool {

namespace {

// One glossary's rows with a Key, in record order.
struct Terms {
    std::string name;
    // keys and links run in parallel: links[i] belongs to keys[i], and ReadTerms adds to both or
    // to neither. The index i is also the row number that a match and the suggestion index use.
    std::vector<std::string> keys;
    std::vector<std::optional<std::string>> links;
    std::unique_ptr<text::SuggestIndex> suggest;
};

std::vector<std::string> CatalogueNames()
{
    modDB::Connection connection;
    modDB::OpenDatabase(connection, modDB::CataloguePath());
    modDB::Recordset records;
    modDB::OpenRecordset(records, connection, std::string(text::kSelectAll));
    std::vector<std::string> names;
    const int field = records.FieldIndex("names");
    if (field < 0 || records.RecordCount() == 0)
        return names;
    for (records.MoveFirst(); !records.AtEnd(); records.MoveNext()) {
        const auto value = records.FieldView(field);
        // A null or empty name is passed over, so the list holds just names that can be looked
        // for.
        if (value && !value->empty())
            names.emplace_back(*value);
    }
    return names;
}

Terms ReadTerms(const std::string& name)
{
    Terms terms;
    terms.name = name;
    modDB::Connection connection;
    modDB::OpenDatabase(connection, modDB::GlossaryPath(name));
    modDB::RowCursor rows;
    modDB::OpenRowCursor(rows, connection, std::string(text::kSelectAll));
    // Without a Key column the loop below does not start and the glossary has no terms. Without a
    // Link column the terms are still read, each with a null link.
    const int key = rows.FieldIndex("Key");
    const int link = rows.FieldIndex("Link");
    std::string cell;
    while (key >= 0 && rows.Next()) {
        cell.clear();
        if (!rows.AppendField(key, cell))
            continue; // a row without a Key is not a term
        terms.keys.push_back(cell);
        cell.clear();
        if (link >= 0 && rows.AppendField(link, cell))
            terms.links.emplace_back(cell);
        else
            terms.links.emplace_back(std::nullopt);
    }
    return terms;
}

void PutJsonString(std::ostream& out, std::string_view s)
{
    static const char* const hex = "0123456789abcdef";
    out << '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
            if (c < 0x20)
                out << "\\u00" << hex[c >> 4] << hex[c & 15];
            else
                out << ch;
        }
    }
    out << '"';
}

// A tab-separated field: tabs and line breaks inside become spaces.
void PutField(std::ostream& out, std::string_view s)
{
    for (const char ch : s)
        out << (ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch);
}

} // namespace

int RunLookup(const LookupRequest& request, const std::string& password, std::ostream& out, std::ostream& err)
{
    modDB::SetDatabasePassword(password);
    modDB::SetAppPath(request.folder);
    std::vector<std::string> names = CatalogueNames();
    if (request.glossary) {
        bool found = false;
        // The comparison is exact, case included, so "--glossary animals" does not find a
        // catalogue entry "Animals".
        for (const std::string& name : names)
            found = found || name == *request.glossary;
        if (!found)
            throw LookupFailure{ExitMissing, "the catalogue of " + request.folder + " names no glossary " + *request.glossary};
        names = {*request.glossary};
    }
    std::vector<Terms> glossaries;
    for (const std::string& name : names) {
        try {
            glossaries.push_back(ReadTerms(name));
        } catch (const store::StoreError& e) {
            err << "quorlin-glossary: warning: glossary " << name << " is skipped: " << e.what() << "\n";
        }
    }

    struct Match {
        const Terms* glossary;
        std::size_t row;
        const char* kind;
    };
    std::vector<Match> matches;
    std::set<std::pair<const Terms*, std::size_t>> listed;
    const std::string keyword = text::OneLine(request.keyword);
    const std::string lowered = text::LowerCase(text::TrimSpaces(keyword));
    // An empty keyword would be a prefix of every key, so both passes are skipped for a keyword of
    // nothing but spaces.
    if (!lowered.empty()) {
        // An exact key is a prefix match too, so the order of the passes decides its kind. For the
        // keyword "Cat" and the keys "catalog" and "cat", the first pass lists "cat" as exact; the
        // second meets both, finds "cat" already in listed and adds just "catalog" as prefix.
        for (const bool exact : {true, false}) {
            for (const Terms& g : glossaries) {
                for (std::size_t row = 0; row < g.keys.size(); ++row) {
                    const std::string key = text::LowerCase(g.keys[row]);
                    const bool hit = exact ? key == lowered : key.compare(0, lowered.size(), lowered) == 0;
                    if (hit && listed.emplace(&g, row).second)
                        matches.push_back(Match{&g, row, exact ? "exact" : "prefix"});
                }
            }
        }
    }
    std::vector<const text::SuggestIndex*> sources;
    const auto threads = static_cast<unsigned>(tasks::UsableThreads());
    for (Terms& g : glossaries) {
        // The callback holds a reference to g and returns a view into its keys, so the indexes are
        // built after the last glossary is loaded, when the vector no longer grows. One index is
        // pushed per glossary, in order, which is why a suggestion's source number also indexes
        // glossaries.
        g.suggest = std::make_unique<text::SuggestIndex>(
            static_cast<text::SuggestIndex::Row>(g.keys.size()),
            [&g](text::SuggestIndex::Row row, std::string&) { return std::string_view(g.keys[row]); }, threads);
        sources.push_back(g.suggest.get());
    }
    for (const text::Suggestion& s : text::Suggest(sources, keyword))
        if (listed.emplace(&glossaries[s.source], s.row).second)
            matches.push_back(Match{&glossaries[s.source], s.row, "suggestion"});

    for (const Match& m : matches) {
        const std::optional<std::string>& link = m.glossary->links[m.row];
        if (request.json) {
            out << "{\"term\":";
            PutJsonString(out, m.glossary->keys[m.row]);
            out << ",\"glossary\":";
            PutJsonString(out, m.glossary->name);
            out << ",\"link\":";
            if (link)
                PutJsonString(out, *link);
            else
                out << "null";
            out << ",\"kind\":\"" << m.kind << "\"}\n";
        } else {
            PutField(out, m.glossary->keys[m.row]);
            out << '\t';
            PutField(out, m.glossary->name);
            out << '\t';
            // A null link and an empty one both give an empty field here; the JSON form keeps them
            // apart as null and "".
            PutField(out, link.value_or(""));
            out << '\t' << m.kind << '\n';
        }
    }
    return matches.empty() ? ExitFailure : ExitOk;
}

} // namespace quorlin::tool
