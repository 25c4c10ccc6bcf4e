#pragma once
// A label that opens a page: it takes the keyboard focus (Tab, or a click),
// draws a focus frame while it holds it, and is activated by Enter, Return or
// Space as a click activates it. Assistive technology sees it as a link whose
// description is the page it opens. A label that is hidden, or lies wholly
// under a later sibling that paints its own background (so nobody can see or
// click it), takes no focus and is reported as invisible.
#include <QLabel>

namespace quorlin::ui {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

    // The page the link opens, told to assistive technology as its description.
    void SetPage(const QString& page);
    QString Page() const { return accessibleDescription(); }

    // True when a later visible sibling with an opaque background covers it wholly.
    bool IsCovered() const;
    // Shown and not covered: what a user can see and reach.
    bool IsExposed() const;

    // Runs what a click runs (the owner connects `activated`).
    void Activate();

signals:
    void activated();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void updateFocusPolicy();
};

} // namespace quorlin::ui
