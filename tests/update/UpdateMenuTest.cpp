// File, Update on the real main window: the file picker, the messages, the
// progress window, the focus, and the glossary files afterwards read with
// our reader and with mdb-export.
#include "MDI.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "FilePicker.h"
#include "TermList.h"
#include "Messages.h"
#include "TestSupport.h"
#include "UpdateMessages.h"
#include "UpdateTestFiles.h"
#include "frmPB.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::MDI;
using quorlin::update::frmPB;

namespace {

namespace fs = std::filesystem;
using namespace updatetest;
using quorlin::test::TempDir;

// Where the focus is once the main window is active again (the offscreen
// platform does not hand activation back when a modal window closes).
bool GetsFocus(QWidget* widget)
{
    // The window is activated first because a widget's hasFocus() is true only while its window is
    // the active one; without this, a correct focus move could still read as false.
    QWidget* window = widget->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    // The condition is polled while events are processed, so the wait ends as soon as the focus
    // arrives. The 30 seconds are spent only when it never does, and the result is then false.
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }, 30000);
}

// What the user saw, in order: the progress window's run or a message box.
struct Seen {
    std::string kind;        // "frmPB" or "message"
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::string title;
    std::vector<int> values; // the bar, before the first tick and after each one
    bool closedItself = false;
};

// Answers the modal windows of an import as a user would: the progress
// window runs its ticks (driven here, not by its 100 ms timer) and every
// message box is read and confirmed.
class ModalDriver : public QObject {
public:
    std::vector<Seen> seen;
    // Receives a modal window that is neither the progress window nor a message box. It is called
    // again on later timer ticks for as long as that window stays active, so a handler must
    // tolerate repeated calls.
    std::function<void(QWidget*)> onOtherModal;

    ModalDriver()
    {
        // A modal window runs its own event loop inside the call that opened it, and this timer
        // keeps firing there. That is how the driver gets its turn while the test is still blocked
        // in the menu call.
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start();
    }

private:
    void step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* pb = qobject_cast<frmPB*>(modal)) {
            // A window that is modal but not on screen is left for a later tick, so nothing is
            // recorded or answered before the user could have seen it.
            if (!pb->isVisible())
                return;
            // With the window's own timer stopped, the loop below is the only source of ticks, so
            // each recorded value belongs to exactly one tick.
            pb->Timer1->stop();
            Seen s{"frmPB", {}, QMessageBox::NoIcon, pb->windowTitle().toStdString(), {pb->PB->value()}, false};
            // A full run is 51 ticks: fifty move the bar from 0 to 50 and the last one closes the
            // window. The limit also ends the loop when the window fails to close, in which case
            // closedItself stays false.
            for (int tick = 0; tick < 51 && pb->isVisible(); ++tick) {
                pb->Timer1_Timer();
                if (pb->isVisible())
                    s.values.push_back(pb->PB->value());
            }
            // Has to be read straight after the loop, since it tells a window that closed on one
            // of its ticks from one that was still open when the ticks ran out.
            s.closedItself = !pb->isVisible();
            seen.push_back(s);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!box->isVisible())
                return;
            // The box is recorded before OK is clicked, because the click ends it and lets the
            // blocked caller go on, perhaps to the next window.
            seen.push_back({"message", box->text().toStdString(), box->icon(), box->windowTitle().toStdString(), {}, false});
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (onOtherModal)
            onOtherModal(modal);
    }
    QTimer timer_;
};

// One main window over a fresh application folder holding the catalogue
// "Tarot", "Angels" and their files.
class UpdateMenu : public ::testing::Test {
protected:
    // The order of these members matters: app is built from temp, so temp must come first, and mdi
    // comes last so that the window is destroyed before the folder it works on.
    TempDir temp;
    fs::path app = temp / "app";
    std::unique_ptr<MDI> mdi;

    void SetUp() override
    {
        fs::create_directories(app);
        UseAppFolder(app);
        // The probe is replaced by one that always answers false, so the tests get the same answer
        // whatever network the machine has.
        modHelp::SetConnectionProbe([] { return false; });
    }
    void TearDown() override
    {
        // The picker is set through a free function and outlives the fixture object, so it is
        // cleared here; otherwise the next test would start with this test's path.
        update::SetFilePicker({});
        mdi.reset();
    }

    // The files in the application folder must be written before this call, because the window
    // reads them while it loads. Callers wrap it in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT
    // in here leaves only this function and not the test.
    void OpenWindow()
    {
        ModalDriver startup;   // answers anything the window's load shows
        mdi = std::make_unique<MDI>();
        mdi->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        mdi->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
        // The focus starts on cmdSearch so that a later move to txtKey can be told from no move at
        // all.
        mdi->cmdSearch->setFocus();
        ASSERT_TRUE(GetsFocus(mdi->cmdSearch));
    }

    // Runs one import to its end and returns the windows it showed. An empty path stands for a
    // dialog the user cancelled.
    std::vector<Seen> ChooseAndUpdate(const QString& path)
    {
        update::SetFilePicker([path](QWidget*) { return path; });
        // The driver must exist before the action is triggered, because trigger() does not return
        // until the modal windows have been answered. By then seen is complete.
        ModalDriver driver;
        mdi->mnuUpdate->trigger();   // File, Update, as the menu runs it
        return driver.seen;
    }
};

// What the main window lists: the glossary selector's entries, then the terms.
std::vector<std::string> Listed(const MDI& window)
{
    std::vector<std::string> listed;
    // The selector counts from 0 and the term list below from 1, hence the two different loop
    // bounds. The prefix keeps a glossary name from being mistaken for a term of the same text.
    for (int i = 0; i < window.cboNames->count(); ++i)
        listed.push_back("glossary " + window.cboNames->itemText(i).toStdString());
    for (int i = 1; i <= window.lstKeys->Count(); ++i)
        listed.push_back(window.lstKeys->Item(i).toStdString());
    return listed;
}

// A message's text as its box shows it.
std::string Shown(const QString& text) { return ui::MessageDisplayText(text).toStdString(); }

// mdb-export prints a zero-length text like a null; compare its output on that footing.
Rows EmptyAsNull(Rows rows)
{
    // The rows were taken by value, so the caller's expected rows keep their empty texts and can
    // still be compared exactly with what our own reader returns.
    for (Row& row : rows)
        for (Value& value : row)
            if (value && value->empty())
                value.reset();
    return rows;
}

// Updated means that the import ran through and reported success, not that rows were added: an
// update whose links are all stored already ends here too.
enum class Outcome { Unchanged, NothingToUpdate, Updated };

struct GlossaryFile {
    std::string file;
    Table table;
};

// One import scenario: the files to start from, the update to choose, and what the user and the
// files should show afterwards. Trailing members may be left out of a case and then take the
// defaults given here.
struct MenuCase {
    const char* name;
    std::vector<GlossaryFile> extraFiles;   // besides pt.dll, tarot.dll, angels.dll (may replace them)
    // UpdateRows and EmptyTable are written in the same way and differ only in their rows. Foreign
    // writes plain text instead of a database, and Cancelled writes no file at all.
    enum { UpdateRows, EmptyTable, Foreign, OtherPassword, Cancelled } kind = UpdateRows;
    Table update;
    // The same file is imported this many times in one window, and every run must show the same
    // messages.
    int imports = 1;
    Outcome outcome = Outcome::Updated;
    // These are the rows expected after all the imports together, not after each one. A file that
    // is not named here must come out identical to its first snapshot.
    std::map<std::string, Rows> appended;   // file -> rows added at its end, in its own columns
    // Rows left out because their link is already stored get no line here. The cases with a
    // repeated link expect the plain success text.
    std::vector<std::string> dropped = {};  // the closing message's lines after the success text
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of a dump of the structure's bytes.
std::ostream& operator<<(std::ostream& out, const MenuCase& c) { return out << c.name; }

const Table kTarot = Glossary({{"Fool", "L0", "tarot"}});
const Table kAngels = Glossary({{"Gabriel", "A0", "angels"}});
// Must stay above kCases, which copies it: objects at namespace scope in one file are initialised
// in the order they are defined. The order also differs from a glossary's, so the update row
// TAROT, Ace, L1 is expected in tarot.dll as Ace, L1, tarot.
const std::vector<std::string> kUpdateColumns = {"names", "Key", "Link"};

// In WorkedExample both rows go to Tarot with link L1. The first is added, after which L1 is
// stored, so Ace of Cups is left out. Links are compared with their case: l0 is new beside L0.
// Glossary names are lower-cased but not trimmed, so "Tarot " is reported as "tarot " and leaves
// two spaces before its count. An empty term is a value and is stored, while a null one is skipped
// and counted.
const MenuCase kCases[] = {
    {"WorkedExample", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"TAROT", "Ace", "L1"}, {"tarot", "Ace of Cups", "L1"}}}, 1, Outcome::Updated,
     {{"tarot.dll", {{"Ace", "L1", "tarot"}}}}},
    {"SameFileTwiceAddsNothingTheSecondTime", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Tarot", "Ace", "L1"}, {"Angels", "Michael", "A1"}}}, 2, Outcome::Updated,
     {{"tarot.dll", {{"Ace", "L1", "tarot"}}}, {"angels.dll", {{"Michael", "A1", "angels"}}}}},
    {"LinkAlreadyStoredIsNotAppended", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Tarot", "The Fool again", "L0"}, {"Angels", "Gabriel", "A0"}}}, 1, Outcome::Updated, {}},
    {"TwoRowsWithOneLinkAddTheFirst", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Angels", "Raphael", "A7"}, {"Angels", "Uriel", "A7"}, {"Angels", "Uriel", "A8"}}}, 1,
     Outcome::Updated, {{"angels.dll", {{"Raphael", "A7", "angels"}, {"Uriel", "A8", "angels"}}}}},
    {"NamesInAnyLetterCaseAreStoredLowerCased", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"TAROT", "a", "L1"}, {"tarot", "b", "L2"}, {"TaRoT", "c", "L3"}, {"aNGELS", "d", "A1"}}}, 1,
     Outcome::Updated,
     {{"tarot.dll", {{"a", "L1", "tarot"}, {"b", "L2", "tarot"}, {"c", "L3", "tarot"}}},
      {"angels.dll", {{"d", "A1", "angels"}}}}},
    {"LeadingOrTrailingSpaceFindsNoGlossary", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{" Tarot", "a", "L1"}, {"Tarot ", "b", "L2"}}}, 1, Outcome::Updated, {},
     {"Terms for dictionaries that are not installed were left out:  tarot (1), tarot  (1)"}},
    {"LinkDifferingOnlyInCaseIsAppended", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Tarot", "Fool", "l0"}}}, 1, Outcome::Updated, {{"tarot.dll", {{"Fool", "l0", "tarot"}}}}},
    {"UncataloguedGlossaryWithAFileTakesRowsWithoutTheDuplicateTest",
     {{"runes.dll", Glossary({{"Rune", "R1", "runes"}})}}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Runes", "Rune", "R1"}, {"RUNES", "Rune again", "R1"}}}, 1, Outcome::Updated,
     {{"runes.dll", {{"Rune", "R1", "runes"}, {"Rune again", "R1", "runes"}}}}},
    {"UncataloguedGlossaryWithoutAFileIsDropped", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Crystals", "Quartz", "C1"}, {"Tarot", "Ace", "L1"}}}, 1, Outcome::Updated,
     {{"tarot.dll", {{"Ace", "L1", "tarot"}}}},
     {"Terms for dictionaries that are not installed were left out: crystals (1)"}},
    {"TargetTableWithoutNamesStillGetsKeyAndLink",
     {{"tarot.dll", Table{{"Key", "Link"}, {{"Fool", "L0"}}}}}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Tarot", "Ace", "L1"}, {"Tarot", "Fool", "L0"}}}, 1, Outcome::Updated,
     {{"tarot.dll", {{"Ace", "L1"}}}}},
    {"UpdateTableWithoutNamesWritesNothing", {}, MenuCase::UpdateRows,
     {{"Key", "Link"}, {{"Ace", "L1"}}}, 1, Outcome::Updated, {},
     {"Terms without a dictionary, a term or a link were left out: no dictionary named (1)"}},
    {"UpdateTableWithoutKeyWritesNothing", {}, MenuCase::UpdateRows,
     {{"names", "Link"}, {{"Tarot", "L1"}}}, 1, Outcome::Updated, {},
     {"Terms without a dictionary, a term or a link were left out: Tarot (1)"}},
    {"UpdateTableWithoutLinkWritesNothing", {}, MenuCase::UpdateRows,
     {{"names", "Key"}, {{"Tarot", "Ace"}}}, 1, Outcome::Updated, {},
     {"Terms without a dictionary, a term or a link were left out: Tarot (1)"}},
    {"RowsWithoutAValueAreSkipped", {}, MenuCase::UpdateRows,
     {kUpdateColumns, {{"Tarot", std::nullopt, "L1"}, {"Tarot", "b", std::nullopt}, {std::nullopt, "c", "L3"},
                       {"Tarot", "", "L4"}}},
     1, Outcome::Updated, {{"tarot.dll", {{"", "L4", "tarot"}}}},
     {"Terms without a dictionary, a term or a link were left out: Tarot (2), no dictionary named (1)"}},
    {"EmptyTable", {}, MenuCase::EmptyTable, {kUpdateColumns, {}}, 1, Outcome::NothingToUpdate, {}},
    {"ForeignFile", {}, MenuCase::Foreign, {}, 1, Outcome::NothingToUpdate, {}},
    {"FileWithAnotherPassword", {}, MenuCase::OtherPassword,
     {kUpdateColumns, {{"Tarot", "Ace", "L1"}}}, 1, Outcome::NothingToUpdate, {}},
    {"CancelledDialog", {}, MenuCase::Cancelled, {}, 1, Outcome::Unchanged, {}},
};

class UpdateMenuCases : public UpdateMenu, public ::testing::WithParamInterface<MenuCase> {};

// Gives the column order in which the expected rows of a file are written. In the case that
// replaces tarot.dll by a table without names this is Key, Link, so the added row is just Ace, L1.
std::vector<std::string> ColumnsOf(const std::string& file, const MenuCase& c)
{
    for (const GlossaryFile& extra : c.extraFiles)
        if (extra.file == file)
            return extra.table.columns;
    return {"Key", "Link", "names"};
}

TEST_P(UpdateMenuCases, ImportsAsTheUserExpects)
{
    const MenuCase& c = GetParam();
    std::map<std::string, Table> files = {{"tarot.dll", kTarot}, {"angels.dll", kAngels}};
    // Assigning by file name lets a case either add a glossary, as with runes.dll, or replace a
    // standard one, as with tarot.dll.
    for (const GlossaryFile& extra : c.extraFiles)
        files[extra.file] = extra.table;
    // The catalogue names only Tarot and Angels in every case, which is what makes runes.dll a
    // glossary with a file but without a catalogue entry.
    WriteTable(app / "pt.dll", Catalogue({"Tarot", "Angels"}));
    for (const auto& [file, table] : files)
        WriteTable(app / file, table);

    // The update lies beside the application folder, not in it, so it does not appear in the
    // snapshots. Its name has a space and an extension of its own, so the import cannot depend on
    // either being usual.
    const fs::path chosen = temp / "chosen update.upd";
    switch (c.kind) {
    case MenuCase::UpdateRows:
    case MenuCase::EmptyTable:
        WriteTable(chosen, c.update);
        break;
    case MenuCase::Foreign:
        quorlin::test::WriteFile(chosen, "names,Key,Link\nTarot,Ace,L1\n");
        break;
    case MenuCase::OtherPassword:
        WriteTable(chosen, c.update, "AnotherPassword123");
        break;
    case MenuCase::Cancelled:
        break;
    }
    // Taken before the window opens, so a change made by the start-up would be noticed as well as
    // one made by the import.
    const auto before = Snapshot(app);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    const std::vector<std::string> listedAtStart = Listed(*mdi);
    // With an empty list the comparison after each import would hold without proving anything.
    ASSERT_FALSE(listedAtStart.empty());

    for (int run = 0; run < c.imports; ++run) {
        SCOPED_TRACE("import " + std::to_string(run + 1));
        // The previous import left the focus on txtKey, so it is put back before each run;
        // otherwise the second run's focus check could pass without any move.
        mdi->cmdSearch->setFocus();
        ASSERT_TRUE(GetsFocus(mdi->cmdSearch));
        const std::vector<Seen> seen = ChooseAndUpdate(c.kind == MenuCase::Cancelled ? QString() : QString::fromStdString(chosen.string()));
        switch (c.outcome) {
        case Outcome::Unchanged:
            EXPECT_TRUE(seen.empty()) << "a cancelled dialog shows nothing";
            EXPECT_TRUE(GetsFocus(mdi->cmdSearch)) << "a cancelled dialog does not move the focus";
            EXPECT_EQ(mdi->focusWidget(), mdi->cmdSearch);
            break;
        case Outcome::NothingToUpdate:
            // The count is asserted, not just expected, because the lines below index into seen.
            // An empty table, a file that is no database and a wrong password all lead to this one
            // message.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].kind, "message");
            EXPECT_EQ(seen[0].text, "There is nothing to Update");
            EXPECT_EQ(seen[0].icon, QMessageBox::Information);
            EXPECT_EQ(seen[0].title, "Quorlin");
            EXPECT_TRUE(GetsFocus(mdi->txtKey));
            break;
        case Outcome::Updated: {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].kind, "frmPB");
            std::vector<int> bar;
            // The 51 values are the bar's 0 before the first tick and 1 to 50 after the next
            // fifty. The tick that closes the window adds no value.
            for (int v = 0; v <= 50; ++v)
                bar.push_back(v);
            EXPECT_EQ(seen[0].values, bar) << "each import starts from an empty bar";
            EXPECT_TRUE(seen[0].closedItself);
            EXPECT_EQ(seen[1].kind, "message");
            // Every row that did not go in is counted, by reason and
            // glossary; otherwise the success text stands alone.
            QString text = QString("Quorlin Successfully Updated") + QChar(13) + "Please Restart the Dictionary";
            for (const std::string& line : c.dropped)
                text += QChar(13) + QString::fromStdString(line);
            // The expected text goes through the same display conversion as the message, so the
            // two are compared in the form the box holds.
            EXPECT_EQ(seen[1].text, Shown(text));
            EXPECT_EQ(seen[1].icon, QMessageBox::Information);
            EXPECT_EQ(seen[1].title, "Quorlin");
            EXPECT_TRUE(GetsFocus(mdi->txtKey));
            break;
        }
        }
        // The term index is built at start-up: new terms appear after a restart.
        EXPECT_EQ(Listed(*mdi), listedAtStart);
    }

    const auto after = Snapshot(app);
    EXPECT_EQ(after.size(), before.size()) << "no file is created or left behind";
    // The catalogue stays as it was even when rows went into an uncatalogued glossary: the import
    // does not enter that glossary in it.
    EXPECT_EQ(after.at("pt.dll"), before.at("pt.dll"));
    for (const auto& [file, table] : files) {
        SCOPED_TRACE(file);
        auto expected = c.appended.find(file);
        if (expected == c.appended.end()) {
            EXPECT_EQ(after.at(file), before.at(file)) << "a glossary without new rows is not rewritten";
            continue;
        }
        const std::vector<std::string> columns = ColumnsOf(file, c);
        Rows want = table.rows;
        // The order is part of the check: the old rows keep their places and the new ones follow
        // in the order of the update file.
        want.insert(want.end(), expected->second.begin(), expected->second.end());
        const Rows ours = ReadWithStore(app / file, columns);
        EXPECT_EQ(ours, want) << "our reader:\n" << Describe(ours) << "expected:\n" << Describe(want);
        // A machine without the mdb tools skips this second reading and relies on our own reader
        // alone.
        if (quorlin::test::HaveMdbTools()) {
            const std::optional<Rows> exported = ReadWithMdbExport(app / file, columns);
            ASSERT_TRUE(exported);
            EXPECT_EQ(*exported, EmptyAsNull(want)) << "mdb-export:\n" << Describe(*exported);
        }
    }
}

// The case name becomes part of the test name, so names in kCases must be unique and made of
// letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(Files, UpdateMenuCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

using quorlin::test::FileSizeLimit;

TEST_F(UpdateMenu, FolderThatCannotBeWrittenGivesTheErrorAndChangesNoFile)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot", "Angels"}));
    WriteTable(app / "tarot.dll", kTarot);
    WriteTable(app / "angels.dll", kAngels);
    const fs::path chosen = temp / "update.mdb";
    WriteTable(chosen, {kUpdateColumns, {{"Tarot", "Ace", "L1"}, {"Angels", "Michael", "A1"}}});
    const auto before = Snapshot(app);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());

    std::vector<Seen> seen;
    {
        // The limit lives only in this block, around the import alone. The glossaries and the
        // update file were written and the window was opened before it, and the checks come after
        // it.
        FileSizeLimit nothingFits(16);
        seen = ChooseAndUpdate(QString::fromStdString(chosen.string()));
    }

    ASSERT_EQ(seen.size(), 2u);
    // The progress window is shown even when no glossary can be written; the failure is told only
    // in the message that follows.
    EXPECT_EQ(seen[0].kind, "frmPB");
    EXPECT_EQ(seen[1].kind, "message");
    EXPECT_EQ(seen[1].title, "Quorlin");
    EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
    const std::string& text = seen[1].text;
    EXPECT_NE(text.find("Tarot"), std::string::npos) << text;
    EXPECT_NE(text.find("Angels"), std::string::npos) << text;
    EXPECT_NE(text.find("nothing was lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("Successfully"), std::string::npos) << "a failed write is not reported as success";
    EXPECT_EQ(text.find("other dictionaries"), std::string::npos) << "no other dictionary was updated";
    EXPECT_TRUE(GetsFocus(mdi->txtKey));
    // Compares the whole folder, so a half-written glossary or a leftover file would fail the test
    // as well as changed rows.
    EXPECT_EQ(Snapshot(app), before);
}

TEST_F(UpdateMenu, RealDialogOffersEveryFileAndImportsTheChosenOne)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot"}));
    WriteTable(app / "tarot.dll", kTarot);
    const fs::path folder = temp / "downloads";
    fs::create_directories(folder);
    const fs::path chosen = folder / "terms.update";
    WriteTable(chosen, {kUpdateColumns, {{"Tarot", "Ace", "L1"}}});
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // An empty picker makes the menu open its real file dialog. ChooseAndUpdate cannot be used in
    // this test because it would set a picker again.
    update::SetFilePicker({});

    ModalDriver driver;
    bool sawDialog = false;
    QString filterProblem;
    driver.onOtherModal = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The driver may call this several times while the dialog is open; sawDialog makes sure
        // that the dialog is examined and answered once.
        if (!dialog || sawDialog || !dialog->isVisible())
            return;
        sawDialog = true;
        EXPECT_EQ(dialog->objectName(), "CD");
        // The lookup of fileNameEdit below relies on this: only Qt's own dialog has that child
        // widget, while a native one offers nothing to type into.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        // Each filter on offer must let every file through, as "(*)" or a bare "*" does. One that
        // does not is kept and reported after the dialog has closed.
        for (const QString& filter : dialog->nameFilters())
            if (!filter.contains("(*)") && filter != "*")
                filterProblem = filter;
        // The folder has to be set before the name is entered, because terms.update is given
        // without a path and is looked up in the dialog's current folder.
        dialog->setDirectory(QString::fromStdString(folder.string()));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->text().isEmpty()) << "the dialog opens with an empty file name";
        name->setText("terms.update");
        QTest::keyClick(name, Qt::Key_Return);
    };
    mdi->mnuUpdate_Click();

    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(filterProblem.isEmpty()) << "filter offered: " << filterProblem.toStdString();
    ASSERT_EQ(driver.seen.size(), 2u);
    EXPECT_EQ(driver.seen[1].text, Shown(update::SuccessText()));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", {"Key", "Link", "names"}),
              (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}}));

    // Cancelling the real dialog leaves everything as it is.
    const auto before = Snapshot(app);
    // The import above moved the focus, so it is set again to show that cancelling leaves it
    // alone.
    mdi->cmdSearch->setFocus();
    ASSERT_TRUE(GetsFocus(mdi->cmdSearch));
    // The first driver is still running, but its handler returns at once because sawDialog is
    // already true. Only this second one acts on the dialog, by rejecting it.
    ModalDriver cancel;
    cancel.onOtherModal = [](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    };
    mdi->mnuUpdate_Click();
    EXPECT_TRUE(cancel.seen.empty());
    EXPECT_EQ(Snapshot(app), before);
    EXPECT_TRUE(GetsFocus(mdi->cmdSearch));
    EXPECT_EQ(mdi->focusWidget(), mdi->cmdSearch);
}

TEST(UpdateTexts, MessagesAreTheProgramsOwnWords)
{
    EXPECT_EQ(update::NothingToUpdateText().toStdString(), "There is nothing to Update");
    // The lines are separated by a single carriage return with no line feed, which is why the
    // texts below are split at QChar(13).
    EXPECT_EQ(update::SuccessText().toStdString(), "Quorlin Successfully Updated\rPlease Restart the Dictionary");

    update::ImportResult partly;
    partly.failures.push_back({"Tarot", "/a/tarot.dll", modDB::ErrorKind::Io, "disk full"});
    partly.failures.push_back({"Angels", "/a/angels.dll", modDB::ErrorKind::Unsupported, "indexed"});
    // One glossary that did go in, beside two that failed, is what calls for the third line with
    // the request to restart.
    partly.updated = {"Runes"};
    const QString text = update::OutcomeText(partly);
    const QStringList lines = text.split(QChar(13));
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    // The failed glossaries share one line, in the order in which they were recorded, instead of
    // having a line each.
    EXPECT_TRUE(lines[0].endsWith("Tarot, Angels")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("nothing was lost"));
    EXPECT_TRUE(lines[2].contains("Please Restart the Dictionary"));

    update::ImportResult clean;
    clean.updated = {"Tarot"};
    EXPECT_EQ(update::OutcomeText(clean), update::SuccessText());

    // Rows a glossary could not store: the last line names it and the count.
    update::ImportResult skipped = clean;
    skipped.skipped = {{"Tarot", 1}, {"Angels", 12}};
    EXPECT_EQ(update::OutcomeText(skipped).toStdString(),
              "Quorlin Successfully Updated\rPlease Restart the Dictionary\r"
              "Some terms could not be stored and were left out: Tarot (1), Angels (12)");
    update::ImportResult both = partly;
    both.skipped = {{"Runes", 2}};
    // Left-out rows add their line after the three about the failures, so partly's 3 lines become
    // 4 and the earlier ones keep their places.
    const QStringList bothLines = update::OutcomeText(both).split(QChar(13));
    ASSERT_EQ(bothLines.size(), 4);
    EXPECT_EQ(bothLines[3], "Some terms could not be stored and were left out: Runes (2)");
    // A result with nothing in it still reads as success, as when every row of an update was
    // already stored.
    update::ImportResult nothingAdded;
    EXPECT_EQ(update::OutcomeText(nothingAdded), update::SuccessText());

    // The reason passed in ends the first line, and the second says that no dictionary was
    // touched.
    const QStringList aborted = update::AbortedText("out of memory").split(QChar(13));
    ASSERT_EQ(aborted.size(), 2);
    EXPECT_TRUE(aborted[0].endsWith("out of memory"));
    EXPECT_EQ(aborted[1], "No dictionary was changed");
}

} // namespace
