// The term list widget and the messages of the lookup as the message box
// shows them. The logic under them is tested in lookup_core_test.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "GlossaryIndex.h"
#include "Messages.h"
#include "QtTestSupport.h"
#include "QtTestText.h"
#include "TermList.h"

using namespace quorlin;

using quorlin::test::Q;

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

TEST(TermListWidget, EveryRowOfALongListIsReachableByKeyAndByPlace)
{
    // Rows are placed by their number, not laid out one by one: the last of
    // many rows is where the keys and the mouse expect it.
    QStringList texts;
    for (int i = 1; i <= 200000; ++i)
        texts.append(QString("Term %1").arg(i));
    lookup::TermList list;
    list.resize(240, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.AddItems(texts);
    ASSERT_EQ(list.Count(), 200000);
    list.setFocus();
    struct Step { Qt::Key key; int selected; };
    for (const Step& step : {Step{Qt::Key_Home, 1}, Step{Qt::Key_Down, 2}, Step{Qt::Key_End, 200000},
                             Step{Qt::Key_Up, 199999}, Step{Qt::Key_Home, 1}}) {
        QTest::keyClick(&list, step.key);
        EXPECT_EQ(list.SelectedIndex(), step.selected) << step.key;
    }
    for (const int position : {1, 5000, 200000}) {
        list.Select(position);
        const QModelIndex index = list.model()->index(position - 1, 0);
        const QRect place = list.visualRect(index);
        ASSERT_TRUE(list.viewport()->rect().contains(place.center())) << position;
        EXPECT_EQ(list.indexAt(place.center()).row(), position - 1);
        EXPECT_EQ(list.SelectedText(), QString("Term %1").arg(position));
    }
    // The rows are as high as one line of text and as wide as the column.
    const QRect first = list.visualRect(list.model()->index(0, 0));
    EXPECT_GE(first.height(), list.fontMetrics().height());
    EXPECT_LT(first.height(), 3 * list.fontMetrics().height());
    list.header()->resizeSection(0, 180);
    EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).width(), 180);
}
