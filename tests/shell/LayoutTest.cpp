// The windows on a right-to-left desktop and on desktops with larger fonts:
// right to left, the toolbar, its bands, the panes and their controls stand
// where Qt's layouts would mirror them, and nothing covers anything; with a
// larger desktop font every length in twips grows by the font's ratio to the
// design font, so that no text of any window is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "DesktopFont.h"
#include "MDI.h"
#include "QtTestSupport.h"
#include "QtTestText.h"
#include "TermList.h"
#include "TextFit.h"
#include "Twips.h"
#include "WB.h"
#include "frmAbout.h"
#include "frmMain.h"
#include "frmNagScreen2.h"
#include "frmPB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::links::frmAbout;
using quorlin::links::frmNagScreen2;
using quorlin::shell::MDI;
using quorlin::shell::frmMain;
using quorlin::update::frmPB;

using namespace quorlin::test;

// Rectangles in failure messages as x,y widthxheight.
static void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

constexpr const char* kBase = "http://quorlin.example/quorlin/ssd.php";

// A length in twips at the design font, as pixels (15 twips to a pixel).
int px(int twips) { return (twips + 7) / 15; }

// A length in twips at a scale, as pixels, to the nearest pixel.
int scaledPx(int twips, double scale) { return int(std::lround(twips * scale / 15.0)); }

QRect mirrored(const QRect& r, int containerWidth)
{
    return QRect(containerWidth - r.x() - r.width(), r.y(), r.width(), r.height());
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Activate(kBase);
        folder.WriteGlossary("tarot", {"The Fool", "Aura"});
        folder.WriteCatalogue({"Tarot"});
        modHelp::SetConnectionProbe([] { return false; });
        designFont = QApplication::font();
    }
    void TearDown() override
    {
        if (frmMain* viewer = frmMain::Loaded())
            delete viewer;
        mdi.reset();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QApplication::setFont(designFont);
        ui::FollowDesktopFont();
        modHelp::SetConnectionProbe({});
    }

    MDI& open(bool maximized)
    {
        mdi = std::make_unique<MDI>();
        if (maximized)
            mdi->showMaximized();
        else
            mdi->showNormal();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        QApplication::processEvents();
        return *mdi;
    }

    // The desktop's font at `points`, the design family kept.
    void useDesktopFont(double points)
    {
        QFont font = designFont;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }

    AppFolder folder;
    SettingsFolder settings;
    UrlCatcher urls;
    MessageBoxAnswerer answerer;
    std::unique_ptr<MDI> mdi;
    QFont designFont;
};

// Where the main window's hand-placed parts stand, each in its container.
struct Places {
    QMap<QString, QRect> rects;
    QMap<QString, int> containerWidths;
};

Places placesOf(MDI& w)
{
    Places p;
    const auto add = [&p](const QString& name, const QWidget* widget) {
        p.rects[name] = widget->geometry();
        p.containerWidths[name] = widget->parentWidget()->width();
    };
    for (QAction* action : w.TB->actions())
        add(action->objectName(), w.TB->widgetForAction(action));
    for (QWidget* widget : std::initializer_list<QWidget*>{w.Label4, w.Picture1, w.Label61, w.picTop, w.picLeft,
                                                           w.picBottom, w.workspace})
        add(widget->objectName(), widget);
    for (QWidget* pane : {w.picLeft, w.picBottom})
        for (QWidget* child : pane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            add(child->objectName(), child);
    return p;
}

// The Exit button, which the resize rules move over the right end of the
// bottom band's labels in a restored window, stands over none of their text:
// the text wraps short of it (CutTexts then checks that it still fits).
void expectExitClearOfTheBandsText(const MDI& w)
{
    for (const QLabel* label : {w.lblFullBrand, w.lblCoBrand}) {
        const QRect text = label->contentsRect().translated(label->pos());
        EXPECT_FALSE(text.intersects(w.cmdExit->geometry())) << label->objectName().toStdString();
    }
}

} // namespace

TEST_F(Layout, RightToLeftMirrorsTheToolbarTheBandsAndThePanesAndNothingCoversAButton)
{
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximised" : "restored");
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        const Places ltr = placesOf(open(maximized));
        const QSize ltrSize = mdi->size();
        mdi.reset();

        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        MDI& w = open(maximized);
        ASSERT_EQ(w.size(), ltrSize);
        ASSERT_EQ(w.TB->layoutDirection(), Qt::RightToLeft);
        const Places rtl = placesOf(w);
        ASSERT_EQ(rtl.rects.keys(), ltr.rects.keys());
        // Every part stands where a mirrored layout puts it: as far from its
        // container's right edge as it stands from the left edge left to right.
        for (const QString& name : ltr.rects.keys()) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(rtl.rects[name], mirrored(ltr.rects[name], ltr.containerWidths[name]));
        }
        // The pane docks at the right edge and the workspace at its left.
        EXPECT_EQ(w.picLeft->geometry().right(), w.centralWidget()->width() - 1);
        EXPECT_EQ(w.workspace->geometry().right() + 1, w.picLeft->geometry().left());

        // No two of the toolbar's buttons and bands overlap, and a click on a
        // button lands on the button.
        QList<QWidget*> buttons;
        for (QAction* action : w.TB->actions())
            buttons.append(w.TB->widgetForAction(action));
        for (int i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(qobject_cast<QAbstractButton*>(buttons[i])->text().toStdString());
            for (int j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(buttons[i]->geometry().intersects(buttons[j]->geometry()));
            for (QWidget* band : {static_cast<QWidget*>(w.Label4), w.Picture1})
                EXPECT_FALSE(buttons[i]->geometry().intersects(band->geometry())) << band->objectName().toStdString();
            EXPECT_EQ(w.TB->childAt(buttons[i]->geometry().center()), buttons[i]);
        }
        // Back is the first button from the right; a click on it is a click on Back.
        EXPECT_GT(buttons[0]->x(), buttons[1]->x());
        bool back = false;
        const auto watch = QObject::connect(w.TB->actions().constFirst(), &QAction::triggered, &w,
                                            [&back] { back = true; });
        QTest::mouseClick(w.TB->childAt(buttons[0]->geometry().center()), Qt::LeftButton);
        EXPECT_TRUE(back);
        EXPECT_TRUE(urls.Urls().isEmpty()) << urls.Texts().join(' ').toStdString();
        QObject::disconnect(watch);

        expectExitClearOfTheBandsText(w);

        // The panes and bands of the client area do not overlap either.
        const QList<QWidget*> panes = {w.picTop, w.picLeft, w.picBottom, w.workspace};
        for (int i = 0; i < panes.size(); ++i)
            for (int j = i + 1; j < panes.size(); ++j)
                EXPECT_FALSE(panes[i]->geometry().intersects(panes[j]->geometry()))
                    << panes[i]->objectName().toStdString() << " / " << panes[j]->objectName().toStdString();

        // The viewer starts at the workspace's leading (right) corner and stays there.
        w.OpenViewer();
        frmMain* viewer = frmMain::Loaded();
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return viewer->isVisible(); }));
        EXPECT_EQ(viewer->x() + viewer->width(), w.workspace->viewport()->width());
        EXPECT_EQ(viewer->y(), 0);
        delete viewer;
        mdi.reset();
    }
}

TEST_F(Layout, ChangingTheDirectionOfARunningWindowMirrorsItAndBack)
{
    MDI& w = open(false);
    const Places before = placesOf(w);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    const Places rtl = placesOf(w);
    for (const QString& name : before.rects.keys()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(rtl.rects[name], mirrored(before.rects[name], before.containerWidths[name]));
    }
    // Resized while right to left, the resize rules still hold, mirrored.
    const QSize size = w.size();
    w.resize(900, 700);
    QApplication::processEvents();
    const int pane = w.picLeft->width();
    EXPECT_EQ(w.cboNames->geometry().right(), pane - 1);
    EXPECT_EQ(w.lstKeys->geometry().right(), pane - 1);
    EXPECT_EQ(w.cmdExit->geometry().right() + 1,
              w.picBottom->width() - px(w.frameGeometry().width() * 15 - w.cmdExit->width() * 15 - 300));
    // Back to the first size and left to right: every place as it was.
    w.resize(size);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    QApplication::processEvents();
    const Places after = placesOf(w);
    for (const QString& name : before.rects.keys()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(after.rects[name], before.rects[name]);
    }
}

// Every control of a window, each in its container, by object name.
Places controlsOf(const QWidget* window)
{
    Places p;
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->isWindow() || child->objectName().startsWith("qt_"))
            continue;
        p.rects[child->objectName()] = child->geometry();
        p.containerWidths[child->objectName()] = child->parentWidget()->width();
    }
    return p;
}

TEST_F(Layout, RightToLeftMirrorsTheAboutUpdateFarewellAndViewerWindows)
{
    struct Window {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Window windows[] = {
        {"About", [] { return std::make_unique<frmAbout>(); }},
        {"update window", [] {
             auto pb = std::make_unique<frmPB>();
             pb->Timer1->stop();
             return std::unique_ptr<QWidget>(std::move(pb));
         }},
        {"farewell screen", [] { return std::make_unique<frmNagScreen2>(frmNagScreen2::SeededSource(1)); }},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        std::unique_ptr<QWidget> ltr = window.make();
        ltr->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ltr.get()));
        const Places before = controlsOf(ltr.get());
        ltr.reset();
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        std::unique_ptr<QWidget> rtl = window.make();
        rtl->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rtl.get()));
        const Places after = controlsOf(rtl.get());
        ASSERT_FALSE(before.rects.isEmpty());
        for (const QString& name : before.rects.keys()) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(after.rects[name], mirrored(before.rects[name], before.containerWidths[name]));
        }
    }

    // The viewer's offline notice stands 240 twips from the right edge.
    MDI& w = open(false);
    w.OpenViewer();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return viewer->lblCaption->isVisible(); }));
    const QWidget* client = viewer->lblCaption->parentWidget();
    EXPECT_EQ(viewer->lblCaption->geometry().right() + 1, client->width() - px(240));
    EXPECT_EQ(Describe(CutTexts(viewer)), QString());
}

TEST(FontScale, IsTheRatioToTheDesignFontAndNeverBelowOne)
{
    struct Case {
        double points;
        int pixels;  // used when points is not set
        double scale;
    };
    const Case cases[] = {
        {9, 0, 1.0}, {8.25, 0, 1.0}, {6, 0, 1.0}, {10, 0, 10.0 / 9}, {12, 0, 4.0 / 3}, {18, 0, 2.0},
        // Sized in pixels at 96 dots per inch: 12 pixels are 9 points, 16 are 12.
        {-1, 12, 1.0}, {-1, 16, 4.0 / 3},
    };
    for (const Case& c : cases) {
        QFont font(QStringLiteral("DejaVu Sans"));
        if (c.points > 0)
            font.setPointSizeF(c.points);
        else
            font.setPixelSize(c.pixels);
        EXPECT_DOUBLE_EQ(ui::FontScale(font), c.scale) << c.points << " pt, " << c.pixels << " px";
    }
}

TEST(TwipsScale, LengthsGrowByTheScaleAndRoundToTheNearestPixel)
{
    struct Case {
        double scale;
        int twips;
        int pixels;
    };
    const Case cases[] = {
        {1.0, 9900, 660}, {1.0, 2925, 195}, {1.0, 7, 0}, {1.0, 8, 1}, {1.0, -30, -2},
        {4.0 / 3, 9900, 880}, {4.0 / 3, 2925, 260}, {4.0 / 3, 250, 22}, {4.0 / 3, -30, -3},
        {1.5, 2205, 221}, {0.5, 9900, 660},  // a scale below 1 counts as 1
    };
    for (const Case& c : cases) {
        ui::SetTwipsScale(c.scale);
        EXPECT_EQ(ui::Twips(c.twips), c.pixels) << c.scale << " x " << c.twips;
    }
    // Pixels back to twips give the same pixels again.
    for (const double scale : {1.0, 10.0 / 9, 4.0 / 3, 2.0}) {
        ui::SetTwipsScale(scale);
        for (int pixels : {0, 1, 13, 195, 660, 1280})
            EXPECT_EQ(ui::Twips(ui::ToTwips(pixels)), pixels) << scale << " x " << pixels;
    }
    ui::SetTwipsScale(std::nan(""));
    EXPECT_EQ(ui::TwipsScale(), 1.0);
}

TEST_F(Layout, AtTheDesignFontThePlacesStandAsDesigned)
{
    // The desktop font Qt gives a Linux desktop of its own is the design font.
    ASSERT_EQ(QApplication::font().pointSizeF(), ui::DesignFontPoints);
    MDI& w = open(false);
    EXPECT_EQ(ui::TwipsScale(), 1.0);
    EXPECT_EQ(w.width(), px(9900));
    EXPECT_EQ(w.height() - w.menuBar()->height(), px(7080));
    EXPECT_EQ(w.picLeft->width(), px(2925));
    EXPECT_EQ(w.optWildCard->geometry(), QRect(px(90), px(330), px(2205), px(315)));
    EXPECT_EQ(w.Label1->geometry(), QRect(px(120), px(1200), px(2445), px(195)));
    EXPECT_EQ(w.Label1->font().pointSizeF(), 8.25);
}

TEST_F(Layout, ALargerDesktopFontScalesEveryLengthAndTheViewerFormula)
{
    useDesktopFont(12);
    const double s = 12.0 / 9.0;
    MDI& w = open(false);
    EXPECT_DOUBLE_EQ(ui::TwipsScale(), s);
    // Restored, the client area is 9900 x 7080 twips at the scale.
    EXPECT_EQ(w.width(), scaledPx(9900, s));
    EXPECT_EQ(w.height() - w.menuBar()->height(), scaledPx(7080, s));
    EXPECT_EQ(w.picTop->height(), scaledPx(645, s));
    EXPECT_EQ(w.picBottom->height(), scaledPx(525, s));
    EXPECT_EQ(w.picLeft->width(), scaledPx(2925, s));
    EXPECT_EQ(w.optExact->geometry(), QRect(scaledPx(90, s), scaledPx(615, s), scaledPx(2205, s), scaledPx(315, s)));
    EXPECT_EQ(w.txtKey->y(), scaledPx(1470, s));
    // The design's fixed font sizes grow with the lengths.
    EXPECT_DOUBLE_EQ(w.Label1->font().pointSizeF(), 8.25 * s);
    EXPECT_DOUBLE_EQ(w.cmdSearch->font().pointSizeF(), 8.25 * s);

    // The resize rules run on the scaled lengths (within a pixel of rounding).
    w.resize(1000, 760);
    QApplication::processEvents();
    const QRect frame = w.frameGeometry();
    const double toolbarGrowth = std::max(0.0, w.TB->height() - 540 * s / 15);
    EXPECT_NEAR(w.lstKeys->height(), frame.height() - 5200 * s / 15 - toolbarGrowth, 1.0);
    EXPECT_EQ(w.cmdDisplay->y(), w.lstKeys->y() + w.lstKeys->height());
    EXPECT_NEAR(w.cmdDisplay->height(), 500 * s / 15, 1.0);
    EXPECT_NEAR(w.cboNames->width(), w.picLeft->width() - 75 * s / 15, 1.0);
    EXPECT_NEAR(w.lstKeys->width(), w.picLeft->width() - 50 * s / 15, 1.0);
    EXPECT_NEAR(w.cmdExit->x() + w.cmdExit->width(), frame.width() - 300 * s / 15, 1.0);

    // So does the viewer's formula: its width is the window's less the pane
    // and 250 scaled twips, its browser's height the window's less the bands,
    // the toolbar and 750 scaled twips.
    w.OpenViewer();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    viewer->resize(10, 10);
    QApplication::processEvents();
    EXPECT_NEAR(viewer->width(), frame.width() - w.picLeft->width() - 250 * s / 15, 1.0);
    EXPECT_NEAR(viewer->height(), frame.height(), 1.0);
    EXPECT_NEAR(viewer->wb->height(),
                frame.height() - w.picTop->height() - w.picBottom->height() - w.TB->height() - 750 * s / 15, 1.0);
}

// Every window at the design font and at larger ones: no text of any control
// is cut (each text measured with its font against its control's geometry).
TEST_F(Layout, NoTextIsCutAtTheDesignFontOrALargerOne)
{
    for (const double points : {9.0, 10.0, 12.0, 14.0}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        useDesktopFont(points);
        for (const bool maximized : {false, true}) {
            SCOPED_TRACE(maximized ? "maximised" : "restored");
            MDI& w = open(maximized);
            EXPECT_EQ(Describe(CutTexts(&w)), QString());
            expectExitClearOfTheBandsText(w);
            // The viewer's offline notice.
            w.OpenViewer();
            ASSERT_NE(frmMain::Loaded(), nullptr);
            ASSERT_TRUE(WaitUntil([] { return frmMain::Loaded()->isVisible(); }));
            EXPECT_EQ(Describe(CutTexts(frmMain::Loaded())), QString());
            delete frmMain::Loaded();
            mdi.reset();
        }
        {
            frmAbout about;
            about.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
            EXPECT_EQ(Describe(CutTexts(&about)), QString()) << "About";
        }
        {
            frmPB pb;
            pb.Timer1->stop();
            pb.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pb));
            EXPECT_EQ(Describe(CutTexts(&pb)), QString()) << "update window";
        }
        // The farewell screen with each of its four appeals.
        frmNagScreen2 farewell(frmNagScreen2::SeededSource(1));
        farewell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&farewell));
        for (int appeal = 0; appeal < 4; ++appeal) {
            SCOPED_TRACE(appeal);
            farewell.Label2->setText(frmNagScreen2::Appeals()[std::size_t(appeal)]);
            EXPECT_EQ(Describe(CutTexts(&farewell)), QString()) << "farewell screen";
        }
    }
}
