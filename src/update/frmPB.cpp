#include "frmPB.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include "AppTitle.h"
#include "DesktopFont.h"
#include "Mirror.h"
#include "Twips.h"

namespace quorlin::update {

using ui::Twips;

frmPB::frmPB(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName("frmPB");
    // Lengths and fixed fonts follow a desktop font larger than the design's.
    ui::FollowDesktopFont();
    setWindowTitle(ui::AppTitle());
    // The application's icon, as the main window carries it.
    if (parent && !parent->window()->windowIcon().isNull())
        setWindowIcon(parent->window()->windowIcon());
    setModal(true);
    QFont font("Verdana");
    font.setPointSizeF(ui::ScaledPoints(8.25));
    setFont(font);
    setFixedSize(Twips(5925), Twips(1305));

    Label1 = new QLabel(tr("Please wait while Dictionary is Updating ...."), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(Twips(1110), Twips(240), Twips(3690), Twips(195));
    // Let the caption show whole in whatever font the system substitutes.
    Label1->adjustSize();

    PB = new QProgressBar(this);
    PB->setObjectName("PB");
    PB->setGeometry(Twips(195), Twips(720), Twips(5520), Twips(300));
    PB->setMinimum(0);
    PB->setValue(0);
    PB->setTextVisible(false);
    PB->setAccessibleName(tr("Dictionary update"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, &frmPB::Timer1_Timer);
    // Right to left, the label and the bar stand mirrored, as a layout would put them.
    ui::MirrorChildren(this);

    Form_Load();
}

void frmPB::Form_Load()
{
    MaxSteps = 50;
    PB->setMaximum(MaxSteps);
    PB->hide();
    Timer1->stop();
    Timer1->setInterval(100);
    PB->show();
    Timer1->start();
}

void frmPB::Timer1_Timer()
{
    if (StepsDone == MaxSteps) {
        stop();
        accept();
        return;
    }
    ++StepsDone;
    PB->setValue(StepsDone);
}

void frmPB::stop()
{
    Timer1->stop();
    StepsDone = 0;
    PB->hide();
}

void frmPB::closeEvent(QCloseEvent* event)
{
    // The close box only ends the wait early.
    stop();
    QDialog::closeEvent(event);
}

void frmPB::reject()
{
    stop();
    QDialog::reject();
}

void frmPB::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace quorlin::update
