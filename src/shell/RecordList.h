#pragma once
// A list of terms the user keeps: the history or the favourites, as a
// window beside the main window. Return or a double click displays the
// chosen entry; the history can be cleared, a favourite removed with the
// Delete key or the Remove button. The list only reports what the user
// chose; its owner changes the store and hands the list its rows again.
#include <QDialog>
#include <QList>
#include <QStringList>

class QPushButton;
class QTreeWidget;

namespace quorlin::shell {

class RecordList : public QDialog {
    Q_OBJECT
public:
    enum class Kind { History, Favourites };
    RecordList(Kind kind, QWidget* parent);

    Kind kind() const noexcept { return kind_; }
    // One row per entry: term, glossary and, for the history, the time shown.
    void SetRows(const QList<QStringList>& rows);
    // The chosen row (0 is the first), or -1.
    int CurrentRow() const;

    QTreeWidget* entries = nullptr;
    QPushButton* cmdShow = nullptr;
    // "Remove" for the favourites, "Clear History" for the history.
    QPushButton* cmdRemove = nullptr;
    QPushButton* cmdClose = nullptr;

signals:
    void Chosen(int row);
    void RemoveRequested(int row);
    void ClearRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind kind_;
};

} // namespace quorlin::shell
