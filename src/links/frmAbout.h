#pragma once
// The About window: what the program is, and two links to the maker's site.
// Shown modally; its OK button is both the default and the cancel button.
#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;

namespace quorlin::links {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* Picture1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblHomePage = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblCoBrand = nullptr;
    QFrame* Line1 = nullptr;
    QPushButton* cmdOK = nullptr;

    void cmdOK_Click();
    void lblHomePage_Click();
    void lblCoBrand_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Opens centred on the screen, wherever the window that shows it stands.
    void showEvent(QShowEvent* event) override;
    // A window manager may offer a minimise button anyway: minimised alone,
    // the modal window would leave its owner blocked with nothing to answer,
    // so it comes straight back.
    void changeEvent(QEvent* event) override;
};

} // namespace quorlin::links
