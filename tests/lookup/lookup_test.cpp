// The term list widget and the messages of the lookup as the message box
// shows them. The logic under them is tested in lookup_core_test.
#include <gtest/gtest.h>

#include <QHeaderView>

#include "GlossaryIndex.h"
#include "Messages.h"
#include "QtTestSupport.h"
#include "TermList.h"

namespace {

QStringList Q(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

} // namespace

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
