// The history and favourites stores: what they keep, the bound, and what
// they do with a file that is not a list of theirs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "FavouritesStore.h"
#include "HistoryStore.h"
#include "TestSupport.h"

using namespace quorlin::userdata;

namespace {

QString FilePath(const quorlin::test::TempDir& dir, const char* name)
{
    return QString::fromStdString((dir / name).string());
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TermRecord Rec(const char* glossary, const char* term, const char* link)
{
    return {QString::fromUtf8(glossary), QString::fromUtf8(term), QString::fromUtf8(link)};
}

QDateTime At(int minute)
{
    return QDateTime(QDate(2026, 12, 31), QTime(10, minute, 30, 250), Qt::UTC);
}

QStringList FilesIn(const quorlin::test::TempDir& dir)
{
    return QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(HistoryStore, KeepsNewestFirstAcrossARestart)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "history.json");
    {
        HistoryStore history(path);
        EXPECT_TRUE(history.Warning().isEmpty());
        history.Add(Rec("Tarot", "Wands", "http://a.example/wands"), At(1));
        history.Add(Rec("Tarot", "Cups", "http://a.example/cups"), At(2));
        history.Add(Rec("Crystals \xF0\x9F\x94\xAE", "Amethyst, \"purple\"", "http://a.example/am?x=1&y=2"), At(3));
    }
    HistoryStore again(path);
    EXPECT_TRUE(again.Warning().isEmpty());
    const QList<HistoryEntry> expected = {
        {Rec("Crystals \xF0\x9F\x94\xAE", "Amethyst, \"purple\"", "http://a.example/am?x=1&y=2"), At(3)},
        {Rec("Tarot", "Cups", "http://a.example/cups"), At(2)},
        {Rec("Tarot", "Wands", "http://a.example/wands"), At(1)},
    };
    EXPECT_EQ(again.Entries(), expected);
}

TEST(HistoryStore, TheSameTermTwiceInARowIsKeptOnceWithTheLaterTime)
{
    HistoryStore history;
    history.Add(Rec("Tarot", "Wands", "l1"), At(1));
    history.Add(Rec("Tarot", "Wands", "l1"), At(2));
    history.Add(Rec("Tarot", "Cups", "l2"), At(3));
    history.Add(Rec("Tarot", "Wands", "l1"), At(4));
    // Another glossary's term of the same name is another entry.
    history.Add(Rec("Runes", "Wands", "l1"), At(5));
    const QList<HistoryEntry> expected = {
        {Rec("Runes", "Wands", "l1"), At(5)},
        {Rec("Tarot", "Wands", "l1"), At(4)},
        {Rec("Tarot", "Cups", "l2"), At(3)},
        {Rec("Tarot", "Wands", "l1"), At(2)},
    };
    EXPECT_EQ(history.Entries(), expected);
}

TEST(HistoryStore, HoldsAtMostAThousandEntriesDroppingTheOldest)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "history.json");
    {
        HistoryStore history(path);
        for (int i = 0; i < 1005; ++i)
            history.Add(Rec("G", QString::number(i).toUtf8().constData(), "l"), At(0).addSecs(i));
        ASSERT_EQ(history.Entries().size(), 1000);
        EXPECT_EQ(history.Entries().front().record.term, QStringLiteral("1004"));
        EXPECT_EQ(history.Entries().back().record.term, QStringLiteral("5"));
    }
    HistoryStore again(path);
    ASSERT_EQ(again.Entries().size(), 1000);
    EXPECT_EQ(again.Entries().back().record.term, QStringLiteral("5"));
}

TEST(HistoryStore, ClearingIsWrittenAtOnce)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "history.json");
    HistoryStore history(path);
    history.Add(Rec("G", "T", "L"), At(1));
    ASSERT_EQ(HistoryStore(path).Entries().size(), 1);
    history.Clear();
    EXPECT_TRUE(HistoryStore(path).Entries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(FavouritesStore, ToggleAddsThenRemovesAndEveryChangeIsWritten)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "favourites.json");
    FavouritesStore favourites(path);
    EXPECT_TRUE(favourites.Toggle(Rec("Tarot", "Wands", "l1")));
    EXPECT_TRUE(favourites.Toggle(Rec("Tarot", "Cups", "l2")));
    EXPECT_TRUE(favourites.Toggle(Rec("Runes", "Ansuz \xE1\x9A\xA8", "l3")));
    EXPECT_EQ(FavouritesStore(path).Entries(),
              (QList<TermRecord>{Rec("Tarot", "Wands", "l1"), Rec("Tarot", "Cups", "l2"),
                                 Rec("Runes", "Ansuz \xE1\x9A\xA8", "l3")}));

    EXPECT_FALSE(favourites.Toggle(Rec("Tarot", "Wands", "l1")));
    EXPECT_TRUE(favourites.Remove(1));
    EXPECT_FALSE(favourites.Remove(1));
    EXPECT_FALSE(favourites.Remove(-1));
    EXPECT_EQ(FavouritesStore(path).Entries(), (QList<TermRecord>{Rec("Tarot", "Cups", "l2")}));
}

TEST(FavouritesStore, ImportAddsOnlyWhatIsNotThereYet)
{
    FavouritesStore favourites;
    favourites.Toggle(Rec("Tarot", "Wands", "l1"));
    const int added = favourites.Import({Rec("Tarot", "Wands", "l1"), Rec("Tarot", "Cups", "l2"),
                                         Rec("Tarot", "Cups", "l2"), Rec("tarot", "Wands", "l1")});
    EXPECT_EQ(added, 2);
    EXPECT_EQ(favourites.Entries(), (QList<TermRecord>{Rec("Tarot", "Wands", "l1"), Rec("Tarot", "Cups", "l2"),
                                                       Rec("tarot", "Wands", "l1")}));
}

// Files that are not a list of the store's: each is read as an empty list,
// warned about, renamed aside with its bytes untouched, and the next change
// writes a new list beside it.
struct ForeignCase {
    const char* name;
    QByteArray bytes;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignFile : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFile, IsReadAsEmptyKeptAsideAndNeverOverwritten)
{
    for (const bool history : {true, false}) {
        SCOPED_TRACE(history ? "history" : "favourites");
        quorlin::test::TempDir dir;
        const QString path = FilePath(dir, "list.json");
        Write(path, GetParam().bytes);
        if (history) {
            HistoryStore store(path);
            EXPECT_TRUE(store.Entries().isEmpty());
            EXPECT_TRUE(store.Warning().contains(QStringLiteral("list.json.damaged"))) << store.Warning().toStdString();
            store.Add(Rec("G", "T", "L"), At(1));
        } else {
            FavouritesStore store(path);
            EXPECT_TRUE(store.Entries().isEmpty());
            EXPECT_TRUE(store.Warning().contains(QStringLiteral("list.json.damaged"))) << store.Warning().toStdString();
            store.Toggle(Rec("G", "T", "L"));
        }
        EXPECT_EQ(Read(path + QStringLiteral(".damaged")), GetParam().bytes);
        EXPECT_EQ(FilesIn(dir), (QStringList{QStringLiteral("list.json"), QStringLiteral("list.json.damaged")}));
        if (history)
            EXPECT_EQ(HistoryStore(path).Entries().size(), 1);
        else
            EXPECT_EQ(FavouritesStore(path).Entries().size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignFile,
    ::testing::Values(
        ForeignCase{"cut_short", QByteArray(R"({"format": "quorlin-history", "version": 1, "entries": [{"glos)")},
        ForeignCase{"binary", QByteArray("\x00\x01\x02\xff\xfe", 5)},
        ForeignCase{"another_programs_json", QByteArray(R"({"name": "settings", "entries": []})")},
        ForeignCase{"a_later_version", QByteArray(R"({"format": "quorlin-history", "version": 2, "entries": []})")},
        ForeignCase{"an_entry_of_the_wrong_shape",
                    QByteArray(R"({"format": "quorlin-history", "version": 1, "entries": [{"term": 5}]})")},
        ForeignCase{"a_json_array", QByteArray(R"([1, 2, 3])")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignFile, TheHistoryIsNotReadAsFavouritesNorTheOtherWayRound)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "list.json");
    {
        HistoryStore history(path);
        history.Add(Rec("G", "T", "L"), At(1));
    }
    const QByteArray written = Read(path);
    FavouritesStore favourites(path);
    EXPECT_TRUE(favourites.Entries().isEmpty());
    EXPECT_FALSE(favourites.Warning().isEmpty());
    EXPECT_EQ(Read(path + QStringLiteral(".damaged")), written);
}

TEST(ForeignFile, ASecondDamagedFileIsKeptUnderAFreshName)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "list.json");
    Write(path, "first");
    HistoryStore(path).Add(Rec("G", "T", "L"), At(1));
    Write(path, "second");
    HistoryStore again(path);
    EXPECT_TRUE(again.Entries().isEmpty());
    EXPECT_EQ(Read(path + QStringLiteral(".damaged")), QByteArray("first"));
    EXPECT_EQ(Read(path + QStringLiteral(".damaged-2")), QByteArray("second"));
}

TEST(ForeignFile, AFileThatCanBeNeitherReadNorMovedIsLeftAloneAndNotWritten)
{
    quorlin::test::TempDir dir;
    const QString sub = FilePath(dir, "locked");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/list.json");
    Write(path, "not a list");
    // A folder that cannot be written: the file cannot be renamed aside.
    // With rights that ignore folder permissions (root), every name it
    // could be set aside under is taken instead.
    ASSERT_TRUE(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFileInfo(sub).isWritable()) {
        for (int n = 1; n < 1000; ++n)
            Write(n == 1 ? path + QStringLiteral(".damaged") : path + QStringLiteral(".damaged-%1").arg(n), "taken");
    }
    {
        FavouritesStore store(path);
        EXPECT_TRUE(store.Entries().isEmpty());
        EXPECT_FALSE(store.Warning().isEmpty());
        store.Toggle(Rec("G", "T", "L"));
    }
    QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Read(path), QByteArray("not a list"));
}

TEST(ListFile, AWriteCutShortLeavesTheOldListWholeAndSaysWhy)
{
    quorlin::test::TempDir dir;
    const QString path = FilePath(dir, "favourites.json");
    FavouritesStore store(path);
    store.Toggle(Rec("G", "One", "L1"));
    const QByteArray before = Read(path);
    ASSERT_FALSE(before.isEmpty());

    {
        // Files may not grow past the list's present size: the next, longer
        // list is cut short while it is written, as a full disk would cut it.
        const quorlin::test::FileSizeLimit limit(static_cast<rlim_t>(before.size()));
        store.Toggle(Rec("G", "Two, a much longer term than the first one", "L2"));
    }

    EXPECT_FALSE(store.LastError().isEmpty());
    EXPECT_EQ(Read(path), before);
    EXPECT_EQ(FilesIn(dir), QStringList{QStringLiteral("favourites.json")});
    // The list in memory still holds both, and the next write that succeeds has them.
    store.Toggle(Rec("G", "Three", "L3"));
    EXPECT_TRUE(store.LastError().isEmpty());
    EXPECT_EQ(FavouritesStore(path).Entries().size(), 3);
}
