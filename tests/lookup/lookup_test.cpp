// The glossary list, term index, filter and reset over real glossary files,
// and the term list widget.
#include <gtest/gtest.h>

#include <QHeaderView>

#include "GlossaryIndex.h"
#include "Messages.h"
#include "QtTestSupport.h"
#include "TermList.h"
#include "TextRules.h"

using quorlin::test::AppFolder;

namespace {

QStringList Q(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

} // namespace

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

TEST(MissingDictionary, TextNamesTheGlossaryOnThreeLines)
{
    EXPECT_EQ(lookup::MissingDictionaryText("tarot"),
              QString("tarot Dictionary is missing\rPlease download tarot Dictionary Database\rOr Reinstall the Software"));
    // An empty name leaves a leading space and two spaces after "download".
    EXPECT_EQ(lookup::MissingDictionaryText(""),
              QString(" Dictionary is missing\rPlease download  Dictionary Database\rOr Reinstall the Software"));
    EXPECT_EQ(ui::MessageDisplayText(lookup::MissingDictionaryText("x")).count('\n'), 2);
    EXPECT_EQ(ui::MessageDisplayText("a\r\nb\rc"), QString("a\nb\nc"));
}

TEST(TermListWidget, KeepsInsertionOrderAndCountsFromOne)
{
    lookup::TermList list;
    EXPECT_EQ(list.model()->headerData(0, Qt::Horizontal).toString(), QString("Keywords"));
    EXPECT_EQ(list.model()->columnCount(), 1);
    list.AddItems(Q({"Wands", "Cups", "Cups"}));
    list.AddItem("Aces");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Item(1), QString("Wands"));
    EXPECT_EQ(list.Item(3), QString("Cups"));
    EXPECT_EQ(list.Item(4), QString("Aces"));
    EXPECT_EQ(list.Item(0), QString());
    EXPECT_EQ(list.Item(5), QString());

    EXPECT_EQ(list.SelectedIndex(), 0);
    list.Select(2);
    EXPECT_EQ(list.SelectedIndex(), 2);
    EXPECT_EQ(list.SelectedText(), QString("Cups"));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SelectedIndex(), 0);
    EXPECT_EQ(list.SelectedText(), QString());
    list.AddItems({});
    EXPECT_EQ(list.Count(), 0);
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
    EXPECT_EQ(index.terms, Q({"The Fool", "The Magician", "Cups", "Aura", "Cups", "Life Path"}));
}

TEST_F(GlossaryFiles, IndexKeepsNameOfUnreadableGlossary)
{
    folder.WriteGlossary("a", {"one"});
    folder.WriteRaw("b.dll", "not a database at all");
    folder.WriteGlossary("d", {"four"});
    folder.WriteCatalogue({"A", "B", "C", "D"});
    const lookup::Index index = lookup::BuildIndex();
    EXPECT_EQ(index.names, Q({"A", "B", "C", "D"}));
    EXPECT_EQ(index.terms, Q({"one", "four"}));
}

TEST_F(GlossaryFiles, IndexWithoutCatalogueIsEmpty)
{
    folder.WriteGlossary("tarot", {"The Fool"});
    const lookup::Index index = lookup::BuildIndex();
    EXPECT_TRUE(index.names.isEmpty());
    EXPECT_TRUE(index.terms.isEmpty());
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
        EXPECT_EQ(r.terms, c.terms);
        EXPECT_EQ(r.missing, c.missing);
    }
}

TEST_F(GlossaryFiles, FilterWithoutCatalogueReportsEmptyName)
{
    folder.WriteGlossary("a", {"a1"});
    for (const QString& selected : {QString("All"), QString("A")}) {
        const lookup::FilterResult r = lookup::Filter(selected, Q({"All", "A"}));
        EXPECT_FALSE(r.clear);
        EXPECT_TRUE(r.terms.isEmpty());
        EXPECT_EQ(r.missing, std::optional<QString>(QString()));
    }
}

TEST_F(GlossaryFiles, FilterOnUnreadableSingleGlossaryEmptiesTheList)
{
    folder.WriteCatalogue({"Broken"});
    folder.WriteRaw("broken.dll", std::string(4096, '\x5a'));
    const lookup::FilterResult r = lookup::Filter("Broken", Q({"All", "Broken"}));
    EXPECT_TRUE(r.clear);
    EXPECT_TRUE(r.terms.isEmpty());
    EXPECT_FALSE(r.missing.has_value());
}

TEST_F(GlossaryFiles, RefillCoversEveryGlossaryAndSkipsMissingOnes)
{
    folder.WriteGlossary("a", {"a1", "same"});
    folder.WriteGlossary("c", {"same", "c1"});
    folder.WriteRaw("d.dll", "garbage");
    folder.WriteCatalogue({"A"});
    EXPECT_EQ(lookup::AllTerms(Q({"All", "A", "B", "C", "D"})), Q({"a1", "same", "same", "c1"}));
    EXPECT_TRUE(lookup::AllTerms(Q({"All"})).isEmpty());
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
    EXPECT_EQ(lookup::AllTerms(Q({"All", "a..b"})), Q({"Ace", "Two"}));
}
