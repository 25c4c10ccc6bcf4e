#pragma once
// The farewell screen: the last window of a run. It shows one of four
// appeals drawn at load, links to the maker's site, the program-family panel
// and the refer-a-friend form. Closing it in any way ends the program.
//
// Every handler is a plain method so tests can call it directly; the
// widgets' signals and events only forward to them.
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorlin::links {

// A multi-line text box whose text uses CR LF line breaks, as the request
// sends it; the editor itself works with plain line feeds.
class MultiLineTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
};

class frmNagScreen2 : public QWidget {
    Q_OBJECT
public:
    // Yields numbers uniformly distributed in [0, 1).
    using RandomSource = std::function<double()>;

    // A source seeded from the system timer: what a normal run uses.
    static RandomSource TimerSeededSource();
    // A reproducible source.
    static RandomSource SeededSource(quint32 seed);

    // The four appeals, in index order.
    static const std::array<QString, 4>& Appeals();
    // The appeal index for a draw r in [0, 1): the integer part of r * 4.
    static int AppealIndexFor(double r);

    static QString ProductTitle();
    static QString FamilyText();

    // Builds the window and runs its load step. An empty source means TimerSeededSource().
    explicit frmNagScreen2(RandomSource random = {}, QWidget* parent = nullptr);
    ~frmNagScreen2() override;

    // The farewell screen of the run (null while there is none).
    static frmNagScreen2* instance();

    // The index of the appeal drawn at load.
    int appealIndex() const { return appealIndex_; }

    // ---- controls ----
    QLabel* picNagscreen2Icon = nullptr;
    QLabel* lblNagScreen2Caption = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* cmdClose = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* txtName = nullptr;
    QLineEdit* txtEmail = nullptr;
    QLineEdit* txtFriendName = nullptr;
    QLineEdit* txtFriendEmail = nullptr;
    QPushButton* cmdSubmit = nullptr;
    MultiLineTextBox* txtMessage = nullptr;
    QGroupBox* Frame6 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblGoToHome = nullptr;

    // ---- handlers ----
    void Form_Load();
    void Form_Unload();
    void cmdClose_Click();
    void Check1_Click();
    void lblGoToHome_Click();
    void cmdSubmit_Click();
    // Focus handling of the five text boxes (placeholder convention).
    void TextBox_GotFocus(QWidget* box);
    void TextBox_LostFocus(QWidget* box);
    // Key presses of the two e-mail boxes; true when the key is discarded.
    bool txtEmail_KeyPress(int keyAscii);
    bool txtFriendEmail_KeyPress(int keyAscii);

    // The placeholder of one of the five text boxes (empty for any other widget).
    QString placeholderOf(const QWidget* box) const;
    // The text of one of the five text boxes.
    QString textOf(const QWidget* box) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setTextOf(QWidget* box, const QString& text);
    bool emailKeyPress(QLineEdit* box, int keyAscii);

    RandomSource random_;
    int appealIndex_ = 1;
    bool centred_ = false;
    bool unloading_ = false;
};

} // namespace quorlin::links
