#pragma once
// The keyword box keeps one line: text pasted or set with line breaks loses
// those at its ends, and each inner one becomes a space (the one-line rule
// of the text rules, GlossaryText.h), before the box's change reaction sees it.
#include <QValidator>

class QLineEdit;

namespace quorlin::lookup {

class OneLineValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
};

// Gives `box` the one-line rule.
void KeepOneLine(QLineEdit* box);

} // namespace quorlin::lookup
