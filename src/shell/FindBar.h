#pragma once
// The viewer's find bar: a text box, Previous and Next, the match count and
// a close button, over the top right corner of the page. Typing looks for
// the text from the start; Return (or Next) goes to the next match,
// Shift+Return (or Previous) to the one before; Escape closes the bar. The
// bar only asks: the viewer's browser looks and answers with ShowResult.
#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quorlin::shell {

class FindBar : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    QLineEdit* findText = nullptr;
    QToolButton* findPrevious = nullptr;
    QToolButton* findNext = nullptr;
    QLabel* matchCount = nullptr;
    QToolButton* findClose = nullptr;

    // Shows the bar with its text selected and the focus in it.
    void Open();
    // The outcome of a search: the current match (from 1) and the count.
    void ShowResult(int activeMatch, int matches);

signals:
    // Look for `text` (empty: end the search), backward or forward.
    void FindRequested(const QString& text, bool backward);
    // The bar was closed by the user.
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();
};

} // namespace quorlin::shell
