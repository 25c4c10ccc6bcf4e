#include "LookupEffects.h"

namespace quorlin::lookup {
namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString Describe(const Effect& effect)
{
    return std::visit(
        Overloaded{
            [](const effect::ClearTerms&) { return QStringLiteral("ClearTerms"); },
            [](const effect::ShowTerms& e) {
                return QStringLiteral("ShowTerms [") + e.terms.Texts().join(QLatin1Char('|')) + QLatin1Char(']');
            },
            [](const effect::SetKeyword& e) { return QStringLiteral("SetKeyword ") + quoted(e.text); },
            [](const effect::SetCurrentLink& e) { return QStringLiteral("SetCurrentLink ") + quoted(e.link); },
            [](const effect::ShowMessage& e) {
                return e.message == effect::Message::TermNotFound ? QStringLiteral("ShowMessage TermNotFound")
                                                                  : QStringLiteral("ShowMessage EnterSearchTerm");
            },
            [](const effect::FocusKeyword&) { return QStringLiteral("FocusKeyword"); },
            [](const effect::OpenViewer& e) {
                QString text = QStringLiteral("OpenViewer");
                if (e.at == effect::OpenViewer::At::CurrentLink)
                    text += QStringLiteral(" CurrentLink");
                else if (e.at == effect::OpenViewer::At::Address)
                    text += QLatin1Char(' ') + quoted(e.address);
                return text + (e.bringForward ? QStringLiteral(" forward") : QStringLiteral(" behind"));
            },
            [](const effect::WebSearch& e) { return QStringLiteral("WebSearch ") + quoted(e.keyword); },
            [](const effect::Suggest& e) { return QStringLiteral("Suggest ") + quoted(e.keyword) + QLatin1Char(' ') + quoted(e.scope); },
            [](const effect::CloseSuggestions&) { return QStringLiteral("CloseSuggestions"); },
        },
        effect);
}

QStringList Describe(const Effects& effects)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(effects.size()));
    for (const Effect& effect : effects)
        lines.append(Describe(effect));
    return lines;
}

} // namespace quorlin::lookup
