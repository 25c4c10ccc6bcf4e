#pragma once
// The please-wait window shown after an update import: a bar that fills in
// MaxSteps steps, one per tick of Timer1, and then closes the window.
#include <QDialog>
#include <QtGlobal>

class QLabel;
class QProgressBar;
class QTimer;

namespace quorlin::update {

class frmPB : public QDialog {
    Q_OBJECT
public:
    explicit frmPB(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QProgressBar* PB = nullptr;
    QTimer* Timer1 = nullptr;

    qint16 MaxSteps = 0;
    qint16 StepsDone = 0;

    // Prepares the bar and starts the timer; runs when the window is built.
    void Form_Load();
    // One step of the animation; the tick after the bar is full closes the window.
    void Timer1_Timer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void stop();
};

} // namespace quorlin::update
