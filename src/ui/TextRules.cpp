#include "TextRules.h"

#include <QByteArray>

#include "GlossaryText.h"

namespace quorlin::ui {

QString TrimSpaces(const QString& text)
{
    return FromStd(quorlin::text::TrimSpaces(ToStd(text)));
}

bool IsBlank(const QString& text)
{
    return TrimSpaces(text).isEmpty();
}

QString LowerText(const QString& text)
{
    return FromStd(quorlin::text::LowerCase(ToStd(text)));
}

QString FromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace quorlin::ui
