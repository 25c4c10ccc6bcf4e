#include "KeywordBox.h"

#include <QLineEdit>

#include "GlossaryText.h"
#include "TextRules.h"

namespace quorlin::lookup {

QValidator::State OneLineValidator::validate(QString& input, int& position) const
{
    if (input.contains(QLatin1Char('\n')) || input.contains(QLatin1Char('\r'))) {
        // The cursor keeps its place counted from the end, where a paste leaves it.
        const qsizetype fromEnd = input.size() - position;
        fixup(input);
        position = static_cast<int>(std::clamp<qsizetype>(input.size() - fromEnd, 0, input.size()));
    }
    return Acceptable;
}

void OneLineValidator::fixup(QString& input) const
{
    input = ui::FromStd(quorlin::text::OneLine(ui::ToStd(input)));
}

void KeepOneLine(QLineEdit* box)
{
    box->setValidator(new OneLineValidator(box));
}

} // namespace quorlin::lookup
