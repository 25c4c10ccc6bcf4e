// The glossary list, term index, filter and reset over real glossary files,
// and the in-place matching of the index: the Qt Core logic, no widgets.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

#include "AppFolder.h"
#include "GlossaryIndex.h"
#include "QtTestText.h"
#include "TermIndex.h"
#include "TermSearch.h"
#include "TestSupport.h"
#include "TextRules.h"
#include "modDB.h"

using namespace quorlin;

using quorlin::test::AppFolder;

using quorlin::test::Q;

TEST(TextRules, OnlySpacesAreTrimmed)
{
    struct Case { QString text; QString trimmed; bool blank; };
    const Case cases[] = {
        {"", "", true},
        {"   ", "", true},
        {"\t", "\t", false},
        {" \t ", "\t", false},
        {"  Tarot ", "Tarot", false},
        {"The Fool", "The Fool", false},
        {"\u00a0", "\u00a0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::TrimSpaces(c.text), c.trimmed) << c.text.toStdString();
        EXPECT_EQ(ui::IsBlank(c.text), c.blank) << c.text.toStdString();
    }
}

class GlossaryFiles : public ::testing::Test {
protected:
    void SetUp() override { folder.Activate(); }
    AppFolder folder;
};

TEST_F(GlossaryFiles, IndexKeepsCatalogueAndRecordOrder)
{
    folder.WriteGlossary("tarot", {"The Fool", "The Magician", "Cups"});
    folder.WriteGlossary("psychic", {"Aura", "Cups"});
    folder.WriteGlossary("numerology", {"Life Path"});
    folder.WriteCatalogue({"Tarot", "", std::nullopt, "psychic", "numerology"});

    const lookup::Index index = lookup::BuildIndex();
    EXPECT_EQ(index.names, Q({"Tarot", "psychic", "numerology"}));
    // A term in two glossaries is listed once per glossary.
    EXPECT_EQ(index.terms.Texts(), Q({"The Fool", "The Magician", "Cups", "Aura", "Cups", "Life Path"}));
}

TEST_F(GlossaryFiles, IndexKeepsNameOfUnreadableGlossary)
{
    folder.WriteGlossary("a", {"one"});
    folder.WriteRaw("b.dll", "not a database at all");
    folder.WriteGlossary("d", {"four"});
    folder.WriteCatalogue({"A", "B", "C", "D"});
    const lookup::Index index = lookup::BuildIndex();
    EXPECT_EQ(index.names, Q({"A", "B", "C", "D"}));
    EXPECT_EQ(index.terms.Texts(), Q({"one", "four"}));
}

TEST_F(GlossaryFiles, IndexWithoutCatalogueIsEmpty)
{
    folder.WriteGlossary("tarot", {"The Fool"});
    const lookup::Index index = lookup::BuildIndex();
    EXPECT_TRUE(index.names.isEmpty());
    EXPECT_TRUE(index.terms.empty());
}

TEST_F(GlossaryFiles, NullKeysAreLeftOut)
{
    folder.WriteGlossaryRows("x", {{"one", "http://127.0.0.1/1"}, {std::nullopt, "http://127.0.0.1/2"},
                                   {"", "http://127.0.0.1/3"}, {"four", std::nullopt}});
    const auto keys = lookup::ReadKeys(lookup::GlossaryPath("x"));
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(*keys, Q({"one", "", "four"}));
    EXPECT_FALSE(lookup::ReadKeys(lookup::GlossaryPath("absent")).has_value());
}

TEST_F(GlossaryFiles, FilterCases)
{
    // Five glossaries; the third file is absent, the empty one has no rows,
    // the glossary named All lives in all.dll.
    folder.WriteGlossary("a", {"a1", "a2"});
    folder.WriteGlossary("b", {"b1"});
    folder.WriteGlossary("d", {"d1"});
    folder.WriteGlossary("e", {"e1"});
    folder.WriteGlossary("tarot", {"The Fool", "The Star"});
    folder.WriteGlossary("empty", {});
    folder.WriteGlossary("all", {"all1"});
    folder.WriteCatalogue({"A"});

    struct Case {
        const char* label;
        QString selected;
        QStringList entries;
        bool clear;
        QStringList terms;
        std::optional<QString> missing;
    };
    const Case cases[] = {
        {"all stops at the first missing file", "All", Q({"All", "A", "B", "C", "D", "E"}), true,
         Q({"a1", "a2", "b1"}), QString("c")},
        {"all, every file present", "All", Q({"All", "A", "B", "D"}), true, Q({"a1", "a2", "b1", "d1"}),
         std::nullopt},
        {"all with spaces around", "  All ", Q({"All", "B"}), true, Q({"b1"}), std::nullopt},
        {"all is case-sensitive", "all", Q({"All", "A", "all"}), true, Q({"all1"}), std::nullopt},
        {"second entry named All covers all.dll", "All", Q({"All", "A", "All"}), true,
         Q({"a1", "a2", "all1"}), std::nullopt},
        {"missing name reported lower-cased", "All", Q({"All", "Tarot", "Runes"}), true,
         Q({"The Fool", "The Star"}), QString("runes")},
        {"capitalised single glossary", "Tarot", Q({"All", "Tarot"}), true, Q({"The Fool", "The Star"}),
         std::nullopt},
        {"single glossary trimmed", " Tarot  ", Q({"All", " Tarot  "}), true, Q({"The Fool", "The Star"}),
         std::nullopt},
        {"single missing glossary keeps the list", "Runes", Q({"All", "Runes"}), false, {}, QString("runes")},
        {"single empty glossary empties the list", "Empty", Q({"All", "Empty"}), true, {}, std::nullopt},
        {"all with only the first entry", "All", Q({"All"}), true, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const lookup::FilterResult r = lookup::Filter(c.selected, c.entries);
        EXPECT_EQ(r.clear, c.clear);
        EXPECT_EQ(r.terms.Texts(), c.terms);
        EXPECT_EQ(r.missing, c.missing);
    }
}

TEST_F(GlossaryFiles, FilterWithoutCatalogueReportsEmptyName)
{
    folder.WriteGlossary("a", {"a1"});
    for (const QString& selected : {QString("All"), QString("A")}) {
        const lookup::FilterResult r = lookup::Filter(selected, Q({"All", "A"}));
        EXPECT_FALSE(r.clear);
        EXPECT_TRUE(r.terms.empty());
        EXPECT_EQ(r.missing, std::optional<QString>(QString()));
    }
}

TEST_F(GlossaryFiles, FilterOnUnreadableSingleGlossaryEmptiesTheList)
{
    folder.WriteCatalogue({"Broken"});
    folder.WriteRaw("broken.dll", std::string(4096, '\x5a'));
    const lookup::FilterResult r = lookup::Filter("Broken", Q({"All", "Broken"}));
    EXPECT_TRUE(r.clear);
    EXPECT_TRUE(r.terms.empty());
    EXPECT_FALSE(r.missing.has_value());
}

TEST_F(GlossaryFiles, RefillCoversEveryGlossaryAndSkipsMissingOnes)
{
    folder.WriteGlossary("a", {"a1", "same"});
    folder.WriteGlossary("c", {"same", "c1"});
    folder.WriteRaw("d.dll", "garbage");
    folder.WriteCatalogue({"A"});
    EXPECT_EQ(lookup::AllTerms(Q({"All", "A", "B", "C", "D"})).Texts(), Q({"a1", "same", "same", "c1"}));
    EXPECT_TRUE(lookup::AllTerms(Q({"All"})).empty());
}

TEST_F(GlossaryFiles, FileExistenceIgnoresHiddenFilesAndFolders)
{
    folder.WriteRaw("plain.dll", "x");
    folder.WriteRaw(".hidden.dll", "x");
    std::filesystem::create_directory(folder.path() / "folder.dll");
    EXPECT_TRUE(lookup::FileExists(folder.qpath() + "/plain.dll"));
    EXPECT_FALSE(lookup::FileExists(folder.qpath() + "/.hidden.dll"));
    EXPECT_FALSE(lookup::FileExists(folder.qpath() + "/folder.dll"));
    EXPECT_FALSE(lookup::FileExists(folder.qpath() + "/absent.dll"));
    EXPECT_FALSE(lookup::FileExists(QString()));
    // Names that cannot be file names give no path at all.
    EXPECT_TRUE(lookup::GlossaryPath("../etc/passwd").isEmpty());
}

TEST_F(GlossaryFiles, AGlossaryWithDotsInItsNameIsRead)
{
    folder.WriteGlossary("a..b", {"Ace", "Two"});
    folder.WriteCatalogue({"a..b"});
    EXPECT_TRUE(lookup::FileExists(lookup::GlossaryPath("a..b")));
    EXPECT_EQ(lookup::AllTerms(Q({"All", "a..b"})).Texts(), Q({"Ace", "Two"}));
}

// ---- the term index ----

namespace {

std::vector<lookup::GlossaryTerms::Row> Rows(std::initializer_list<lookup::GlossaryTerms::Row> rows)
{
    return rows;
}

std::shared_ptr<const lookup::GlossaryTerms> Terms(std::initializer_list<const char*> keys)
{
    lookup::GlossaryTerms::Builder builder;
    for (const char* key : keys)
        builder.Add(key, std::nullopt);
    return builder.Finish();
}

} // namespace

TEST(TermIndexMatching, PrefixPieceAndEqualOverTheLowerCasedBlock)
{
    // Empty keys between others, a piece that would run across two keys, keys
    // whose lower case is shorter (dotted capital I) or longer (Ⱥ to ⱥ) in UTF-8.
    const auto terms = Terms({"ab", "", "cd", "Tarot", "STAR", "", "\xC4\xB0stanbul", "\xC8\xBA" "b", "abab", "x"});
    ASSERT_EQ(terms->size(), 10u);
    EXPECT_EQ(terms->LowerKey(6), "istanbul");
    EXPECT_EQ(terms->LowerKey(7), "\xE2\xB1\xA5" "b");
    EXPECT_EQ(terms->Key(7), "\xC8\xBA" "b");
    EXPECT_EQ(terms->LowerKey(8), "abab");

    struct Case { const char* needle; std::vector<lookup::GlossaryTerms::Row> prefix, piece; std::optional<lookup::GlossaryTerms::Row> equal; };
    const Case cases[] = {
        {"bc", {}, {}, std::nullopt},                    // "ab" + "cd" would hold it across the boundary
        {"ab", Rows({0, 8}), Rows({0, 8}), 0},           // "abab" listed once
        {"b", {}, Rows({0, 6, 7, 8}), std::nullopt},
        {"tar", Rows({3}), Rows({3, 4}), std::nullopt},
        {"star", Rows({4}), Rows({4}), 4},
        {"ist", Rows({6}), Rows({6}), std::nullopt},
        {"\xE2\xB1\xA5", Rows({7}), Rows({7}), std::nullopt},
        {"x", Rows({9}), Rows({9}), 9},
        {"xy", {}, {}, std::nullopt},
        {"", Rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {}, 1},  // the empty prefix takes every key; the empty piece none
    };
    // The same answers from the scan in place and from the sorted rows.
    for (const bool indexed : {false, true}) {
        if (indexed)
            terms->BuildSearchIndexes();
        ASSERT_EQ(terms->SearchIndexesReady(), indexed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.needle) + (indexed ? " (sorted rows)" : " (scan)"));
            std::vector<lookup::GlossaryTerms::Row> prefix, piece;
            terms->FindPrefix(c.needle, prefix);
            terms->FindPiece(c.needle, piece);
            EXPECT_EQ(prefix, c.prefix);
            EXPECT_EQ(piece, c.piece);
            EXPECT_EQ(terms->FindEqual(c.needle), c.equal);
        }
    }
}

TEST(TermIndexMatching, LargeGlossaryGivesRecordOrderFromSortedRowsAndPartsScannedSideBySide)
{
    // 400,000 keys "Card <i mod 100000>" in record order: every key four
    // times, so equal keys must come back by their first row, and large
    // results (the bitmap) and small ones (sorted) in record order.
    constexpr std::uint32_t kRows = 400000, kDistinct = 100000;
    QStringList texts;
    for (std::uint32_t i = 0; i < kRows; ++i)
        texts.append(QStringLiteral("Card %1").arg(i % kDistinct));
    const auto terms = lookup::GlossaryTerms::FromTexts(texts);
    std::vector<lookup::GlossaryTerms::Row> every4th, card12345, pieceHits;
    for (std::uint32_t i = 0; i < kRows; ++i) {
        const std::uint32_t n = i % kDistinct;
        if (n == 12345)
            card12345.push_back(i);
        if (QString::number(n).contains(QStringLiteral("99")))
            pieceHits.push_back(i);
    }
    std::vector<lookup::GlossaryTerms::Row> allCards(kRows);
    for (std::uint32_t i = 0; i < kRows; ++i)
        allCards[i] = i;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "sorted rows" : "scan");
        if (indexed)
            terms->BuildSearchIndexes();
        std::vector<lookup::GlossaryTerms::Row> rows;
        terms->FindPrefix("card 12345", rows);
        EXPECT_EQ(rows, card12345);
        rows.clear();
        terms->FindPrefix("card ", rows);
        EXPECT_EQ(rows, allCards);
        rows.clear();
        terms->FindPiece("99", rows);
        EXPECT_EQ(rows, pieceHits);
        EXPECT_EQ(terms->FindEqual("card 99999"), std::optional<lookup::GlossaryTerms::Row>(99999));
        EXPECT_EQ(terms->FindEqual("card 0"), std::optional<lookup::GlossaryTerms::Row>(0));
        EXPECT_EQ(terms->FindEqual("card 100000"), std::nullopt);
    }
}

// Links are kept as what they do not share with the link before them, keys
// as where they differ from their lower case: every row reads back its own
// key and link, whatever its neighbours (links alike, longer than a shared
// count can say, shorter, missing, empty; keys in lower case, with capitals
// here and there, with accented capitals, whose lower case is longer or
// shorter, empty), in whole glossaries and in glossaries joined from parts.
TEST(TermIndexMatching, EveryKeyAndLinkReadsBackWhateverItsNeighbours)
{
    const std::vector<std::string> keyForms = {
        "plain lower", "The Fool", "\xC3\x89" "CLAIR de LUNE", "\xC4\xB0stanbul", "\xC8\xBA" "b", "", "ALL CAPS AND 1-2",
        std::string(300, 'x') + "Z",
    };
    auto keyOf = [&](std::size_t i) { return keyForms[i % keyForms.size()] + (i % 3 == 0 ? "" : std::to_string(i)); };
    const std::string longer(300, 'a');
    std::vector<std::optional<std::string>> links;
    for (int i = 0; i < 70; ++i) {
        switch (i % 7) {
        case 0: links.push_back(std::nullopt); break;
        case 1: links.push_back("http://x.local/" + std::to_string(i)); break;
        case 2: links.push_back(longer + std::to_string(i)); break;
        case 3: links.push_back(longer + std::to_string(i) + "b"); break;
        case 4: links.push_back(std::string()); break;
        case 5: links.push_back("h"); break;
        default: links.push_back("http://" + std::string(200, static_cast<char>('0' + i % 10)) + "\xC3\xA9"); break;
        }
    }
    auto build = [&](std::size_t from, std::size_t to) {
        lookup::GlossaryTerms::Builder builder;
        for (std::size_t i = from; i < to; ++i)
            builder.Add(keyOf(i), links[i] ? std::optional<std::string_view>(*links[i]) : std::nullopt);
        return builder.Finish();
    };
    // Parts that end inside blocks of 16 rows and on their edges, empty ones,
    // and parts whose rows have no link (row 21 has none, so the part after
    // it stores its first link against row 20's, two parts back, which
    // shares its start).
    const std::vector<std::vector<std::size_t>> splits = {
        {0, 5, 5, 38, 70}, {0, 16, 32, 48, 64, 70}, {0, 1, 2, 17, 21, 22, 22, 23, 70}, {0, 15, 17, 31, 33, 69, 70},
        {0, 0, 70, 70},
    };
    const auto whole = build(0, links.size());
    std::vector<std::shared_ptr<const lookup::GlossaryTerms>> all = {whole};
    for (const auto& split : splits) {
        std::vector<std::shared_ptr<const lookup::GlossaryTerms>> parts;
        for (std::size_t p = 0; p + 1 < split.size(); ++p)
            parts.push_back(build(split[p], split[p + 1]));
        for (const unsigned threads : {1u, 3u}) {
            all.push_back(lookup::GlossaryTerms::Join(parts, threads));
            // Stored in the same bytes as the rows added to one builder.
            EXPECT_EQ(all.back()->MemoryBytes(), whole->MemoryBytes()) << split.size() << " parts, " << threads;
        }
    }
    for (const auto& terms : all) {
        ASSERT_EQ(terms->size(), links.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
            const auto row = static_cast<lookup::GlossaryTerms::Row>(i);
            EXPECT_EQ(terms->Key(row), keyOf(i)) << i;
            std::string buffer = "left over";
            EXPECT_EQ(terms->Key(row, buffer), keyOf(i)) << i;
            EXPECT_EQ(terms->Link(row), links[i]) << i;
        }
        // The scans find the rows around the empty keys and the long ones.
        std::vector<lookup::GlossaryTerms::Row> expected, found;
        for (std::size_t i = 0; i < links.size(); ++i)
            if (i % keyForms.size() == 7)
                expected.push_back(static_cast<lookup::GlossaryTerms::Row>(i));
        terms->FindPiece("xz", found);
        EXPECT_EQ(found, expected);
        found.clear();
        terms->FindPrefix("xxxx", found);
        EXPECT_EQ(found, expected);
        found.clear();
        terms->FindPiece("the fool", found);
        std::vector<lookup::GlossaryTerms::Row> fools;
        for (std::size_t i = 0; i < links.size(); ++i)
            if (i % keyForms.size() == 1)
                fools.push_back(static_cast<lookup::GlossaryTerms::Row>(i));
        EXPECT_EQ(found, fools);
        EXPECT_EQ(terms->FindEqual(std::string(300, 'x') + "z7"), std::optional<lookup::GlossaryTerms::Row>(7));
    }
}

TEST(TermIndexMatching, ViewsReadTheIndexByPosition)
{
    const auto a = Terms({"one", "two", "three"});
    const auto b = Terms({"four"});
    lookup::TermView view;
    view.AppendAll(a);
    view.AppendRows(a, Rows({2, 0}));
    view.AppendAll(Terms({}));
    view.AppendAll(b);
    ASSERT_EQ(view.size(), 6);
    EXPECT_EQ(view.Texts(), Q({"one", "two", "three", "three", "one", "four"}));
    EXPECT_EQ(view.TextsByRun(), (QList<QStringList>{Q({"one", "two", "three"}), Q({"three", "one"}), {}, Q({"four"})}));
    EXPECT_EQ(view.Text(5), QString("four"));
    EXPECT_EQ(view.Text(6), QString());
    EXPECT_EQ(view.Text(-1), QString());
}

TEST_F(GlossaryFiles, UnicodeNamesAreOneFileForTheIndexAndTheFilter)
{
    // Names whose lower case differs between Unicode rules: the catalogue,
    // the index, the filter and the reset all reach the same file.
    const std::string bird = "\xC6\x81ird";
    const std::string istanbul = "\xC4\xB0stanbul";
    folder.WriteGlossary(modDB::LowerCase(bird), {"Hawk", "Wren"});
    folder.WriteGlossary(modDB::LowerCase(istanbul), {"Bosphorus"});
    folder.WriteCatalogue({bird, istanbul});
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "\xC9\x93ird.dll"));
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "istanbul.dll"));

    const lookup::Index index = lookup::BuildIndex();
    const QStringList entries = QStringList{"All"} + index.names;
    EXPECT_EQ(index.names, QStringList({QString::fromStdString(bird), QString::fromStdString(istanbul)}));
    EXPECT_EQ(index.terms.Texts(), Q({"Hawk", "Wren", "Bosphorus"}));
    for (const auto& [selected, terms] : {std::pair{QString("All"), Q({"Hawk", "Wren", "Bosphorus"})},
                                          std::pair{QString::fromStdString(bird), Q({"Hawk", "Wren"})},
                                          std::pair{QString::fromStdString(istanbul), Q({"Bosphorus"})}}) {
        SCOPED_TRACE(selected.toStdString());
        const lookup::FilterResult r = lookup::Filter(selected, entries);
        EXPECT_FALSE(r.missing.has_value()) << r.missing.value_or(QString()).toStdString();
        EXPECT_EQ(r.terms.Texts(), terms);
    }
    EXPECT_EQ(lookup::AllTerms(entries).Texts(), Q({"Hawk", "Wren", "Bosphorus"}));
}

TEST_F(GlossaryFiles, AFileChangedOnDiskIsReadAgainAndAnUnchangedOneIsNot)
{
    folder.WriteGlossary("tarot", {"The Fool"});
    folder.WriteGlossary("runes", {"Fehu"});
    folder.WriteCatalogue({"Tarot", "Runes"});
    const QStringList entries = Q({"All", "Tarot", "Runes"});
    const std::string tarot = modDB::GlossaryPath("tarot");
    const std::string runes = modDB::GlossaryPath("runes");
    lookup::TermIndex& index = lookup::SharedIndex();

    EXPECT_EQ(lookup::BuildIndex().terms.Texts(), Q({"The Fool", "Fehu"}));
    const std::uint64_t tarotReads = index.ReadsOf(tarot);
    const std::uint64_t runesReads = index.ReadsOf(runes);
    EXPECT_GE(tarotReads, 1u);
    // Lookups over unchanged files read nothing again.
    EXPECT_EQ(lookup::Filter("All", entries).terms.Texts(), Q({"The Fool", "Fehu"}));
    EXPECT_EQ(lookup::AllTerms(entries).Texts(), Q({"The Fool", "Fehu"}));
    EXPECT_EQ(index.ReadsOf(tarot), tarotReads);
    EXPECT_EQ(index.ReadsOf(runes), runesReads);

    // The glossary tool appends rows to one file, as an update would.
    const QString passwordFile = folder.qpath() + "/password";
    quorlin::test::WriteFile(folder.path() / "password", quorlin::test::TestPassword() + "\n");
    QProcess tool;
    tool.start(QStringLiteral(QUORLIN_GLOSSARY_TOOL),
               {"--password-file", passwordFile, "append", QString::fromStdString(tarot)});
    ASSERT_TRUE(tool.waitForStarted(30000));
    tool.write("names,Key,Link\r\ntarot,The Star,http://127.0.0.1/tarot/star\r\ntarot,Tarot,http://127.0.0.1/tarot/t\r\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // The search, the filter, the reset and the display all see the new rows.
    EXPECT_EQ(lookup::ScanGlossaries(Q({"Tarot", "Runes"}), lookup::ScanMode::Exact, "t").Texts(), Q({"The Fool", "The Star", "Tarot"}));
    EXPECT_EQ(lookup::Filter("Tarot", entries).terms.Texts(), Q({"The Fool", "The Star", "Tarot"}));
    EXPECT_EQ(lookup::AllTerms(entries).Texts(), Q({"The Fool", "The Star", "Tarot", "Fehu"}));
    QString link = "TAROT";
    lookup::FindTermLink(Q({"Runes", "Tarot"}), link);
    EXPECT_EQ(link, QString("http://127.0.0.1/tarot/t"));
    EXPECT_EQ(index.ReadsOf(tarot), tarotReads + 1);
    EXPECT_EQ(index.ReadsOf(runes), runesReads);

    // A file that goes away is missing at once; one that comes back is read.
    folder.Remove("runes.dll");
    EXPECT_EQ(lookup::AllTerms(entries).Texts(), Q({"The Fool", "The Star", "Tarot"}));
    folder.WriteGlossary("runes", {"Uruz"});
    EXPECT_EQ(lookup::AllTerms(entries).Texts(), Q({"The Fool", "The Star", "Tarot", "Uruz"}));
}

namespace {

// Empty when both lists are equal, else where they first differ (long
// lists print badly).
std::string FirstDifference(const QStringList& got, const QStringList& want)
{
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return "item " + std::to_string(i) + ": " + got[i].toStdString() + " instead of " + want[i].toStdString();
    if (got.size() != want.size())
        return std::to_string(got.size()) + " items instead of " + std::to_string(want.size());
    return {};
}

} // namespace

TEST_F(GlossaryFiles, GlossariesReadSideBySideKeepCatalogueOrderAndTheirFaults)
{
    // More glossaries than a reader takes at once, the larger ones late in
    // the catalogue (they are read first); among them a damaged file, a
    // glossary cut short, a missing one, and one file named twice.
    std::vector<std::optional<std::string>> catalogue;
    std::vector<std::string> stems;
    QList<QStringList> byGlossary;
    for (int g = 0; g < 12; ++g) {
        const std::string stem = quorlin::test::Join("g", std::to_string(g));
        std::vector<std::string> terms;
        QStringList texts;
        for (int k = 0; k < 50 * (g + 1); ++k) {
            terms.push_back(stem + " term " + std::to_string(k));
            texts.append(QString::fromStdString(terms.back()));
        }
        folder.WriteGlossary(stem, terms);
        catalogue.push_back(quorlin::test::Join("G", std::to_string(g)));
        stems.push_back(stem);
        byGlossary.append(texts);
    }
    folder.WriteRaw("g3.dll", "not a glossary at all");
    {
        // Cut to its first pages: the table's later pages are gone.
        const auto path = folder.path() / "g10.dll";
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    }
    folder.Remove("g7.dll");
    catalogue.insert(catalogue.begin() + 5, std::optional<std::string>("g1"));   // the file of G1 again
    folder.WriteCatalogue(catalogue);

    QStringList names;
    for (const auto& name : catalogue)
        names.append(QString::fromStdString(*name));
    // G1's terms come again where its second name stands (after G4, before G5).
    QStringList withRepeat;
    for (int g = 0; g < 12; ++g) {
        if (g == 5)
            withRepeat += byGlossary[1];
        if (g != 3 && g != 7 && g != 10)
            withRepeat += byGlossary[g];
    }

    lookup::TermIndex& index = lookup::SharedIndex();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        index.Clear();
        const lookup::Index built = lookup::BuildIndex();
        EXPECT_EQ(built.names, names);
        EXPECT_EQ(FirstDifference(built.terms.Texts(), withRepeat), "");
        // Each file is read once, the file named twice too.
        EXPECT_EQ(index.ReadsOf(modDB::GlossaryPath("g1")), 1u);
        EXPECT_EQ(index.ReadsOf(modDB::GlossaryPath("g10")), 1u);
        EXPECT_EQ(index.ReadsOf(modDB::GlossaryPath("g7")), 0u);
    }
    const QStringList entries = QStringList{"All"} + names;
    // The filter on "All" reads up to the missing G7 and names it; the
    // damaged G3 and the cut G10 add nothing and say nothing.
    const lookup::FilterResult all = lookup::Filter("All", entries);
    QStringList beforeMissing;
    for (int g = 0; g < 7; ++g) {
        if (g == 5)
            beforeMissing += byGlossary[1];
        if (g != 3)
            beforeMissing += byGlossary[g];
    }
    EXPECT_EQ(FirstDifference(all.terms.Texts(), beforeMissing), "");
    EXPECT_EQ(all.missing, std::optional<QString>("g7"));
    for (const char* one : {"G3", "G10"}) {
        const lookup::FilterResult r = lookup::Filter(one, entries);
        EXPECT_TRUE(r.clear) << one;
        EXPECT_TRUE(r.terms.empty()) << one;
        EXPECT_FALSE(r.missing.has_value()) << one;
    }
    EXPECT_EQ(FirstDifference(lookup::AllTerms(entries).Texts(), withRepeat), "");

    // Two files change: only those are read again, and every list sees them.
    folder.WriteGlossary("g2", {"g2 new"});
    folder.WriteGlossary("g3", {"g3 mended"});
    const std::uint64_t g2Reads = index.ReadsOf(modDB::GlossaryPath("g2"));
    const std::uint64_t g5Reads = index.ReadsOf(modDB::GlossaryPath("g5"));
    QStringList changed;
    for (int g = 0; g < 12; ++g) {
        if (g == 5)
            changed += byGlossary[1];
        if (g == 2)
            changed += QStringList{"g2 new"};
        else if (g == 3)
            changed += QStringList{"g3 mended"};
        else if (g != 7 && g != 10)
            changed += byGlossary[g];
    }
    EXPECT_EQ(FirstDifference(lookup::AllTerms(entries).Texts(), changed), "");
    EXPECT_EQ(lookup::ScanGlossaries(names, lookup::ScanMode::Exact, "g3").Texts(), QStringList{"g3 mended"});
    EXPECT_EQ(index.ReadsOf(modDB::GlossaryPath("g2")), g2Reads + 1);
    EXPECT_EQ(index.ReadsOf(modDB::GlossaryPath("g5")), g5Reads);
}

TEST_F(GlossaryFiles, ALargeFileReadInPartsGivesEveryRowInRecordOrder)
{
    // About 10 MB of rows, so that the file is read in several parts: every
    // 97th row has no Key (left out), every 13th no Link, and from row 30,000
    // on the keys begin with a dotted capital I, whose lower case is shorter.
    constexpr int kRows = 60000;
    const std::string padding(120, 'x');
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows;
    for (int i = 0; i < kRows; ++i) {
        std::optional<std::string> key;
        if (i % 97 != 0)
            key = (i >= 30000 ? "\xC4\xB0" : "T") + std::to_string(i) + padding;
        std::optional<std::string> link;
        if (i % 13 != 0)
            link = "http://127.0.0.1:9/" + std::to_string(i);
        rows.emplace_back(key, link);
    }
    folder.WriteGlossaryRows("large", rows);
    const std::string path = (folder.path() / "large.dll").string();
    const auto inParts = lookup::ReadGlossaryTerms(path, 4);
    ASSERT_TRUE(inParts.has_value());
    const lookup::GlossaryTerms& t = **inParts;
    lookup::GlossaryTerms::Row row = 0;
    for (int i = 0; i < kRows; ++i) {
        if (i % 97 == 0)
            continue;
        ASSERT_LT(row, t.size());
        const std::string number = std::to_string(i) + padding;
        ASSERT_EQ(t.Key(row), (i >= 30000 ? "\xC4\xB0" : "T") + number) << i;
        ASSERT_EQ(t.LowerKey(row), (i >= 30000 ? "i" : "t") + number) << i;
        if (i % 13 == 0)
            ASSERT_EQ(t.Link(row), std::nullopt) << i;
        else
            ASSERT_EQ(t.Link(row), std::optional<std::string>("http://127.0.0.1:9/" + std::to_string(i))) << i;
        ++row;
    }
    EXPECT_EQ(row, t.size());
    std::vector<lookup::GlossaryTerms::Row> found;
    t.FindPrefix("i59999", found);
    EXPECT_EQ(found, std::vector<lookup::GlossaryTerms::Row>{t.size() - 1});
}
