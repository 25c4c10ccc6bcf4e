#include "UpdateMessages.h"

#include <QCoreApplication>

#include <QStringList>

namespace quorlin::update {

QString NothingToUpdateText() { return QCoreApplication::translate("update", "There is nothing to Update"); }

QString SuccessText()
{
    return QCoreApplication::translate("update", "Quorlin Successfully Updated") + QChar(13) + QCoreApplication::translate("update", "Please Restart the Dictionary");
}

QString CauseText(FailureCause cause)
{
    switch (cause) {
    case FailureCause::ReadOnly: return QCoreApplication::translate("update", "read-only");
    case FailureCause::DiskFull: return QCoreApplication::translate("update", "disk full");
    case FailureCause::RefusedByIndex: return QCoreApplication::translate("update", "refused by an index");
    case FailureCause::Damaged: return QCoreApplication::translate("update", "damaged");
    case FailureCause::InUse: return QCoreApplication::translate("update", "in use by another program");
    case FailureCause::Other: break;
    }
    return {};
}

QString FailureText(const ImportResult& result)
{
    QStringList names;
    for (const GlossaryFailure& failure : result.failures) {
        const QString cause = CauseText(failure.cause);
        names << (cause.isEmpty() ? QString::fromStdString(failure.glossary)
                                  : QStringLiteral("%1 (%2)").arg(QString::fromStdString(failure.glossary), cause));
    }
    QString text = QCoreApplication::translate("update", "These dictionaries could not be updated: ") + names.join(QStringLiteral(", "))
        + QChar(13) + QCoreApplication::translate("update", "They are unchanged, nothing was lost");
    if (!result.updated.empty())
        text += QChar(13) + QCoreApplication::translate("update", "The other dictionaries were updated. Please Restart the Dictionary");
    return text;
}

QString AbortedText(const QString& reason)
{
    return QCoreApplication::translate("update", "Quorlin could not be updated: ") + reason + QChar(13)
        + QCoreApplication::translate("update", "No dictionary was changed");
}

QString SkippedText(const ImportResult& result)
{
    QStringList names;
    for (const SkippedRows& skipped : result.skipped)
        names << QStringLiteral("%1 (%2)").arg(QString::fromStdString(skipped.glossary)).arg(skipped.rows);
    return QCoreApplication::translate("update", "Some terms could not be stored and were left out: ") +
           names.join(QStringLiteral(", "));
}

QString DroppedText(const ImportResult& result)
{
    const struct {
        DropReason reason;
        const char* text;
    } lines[] = {
        {DropReason::NoSuchGlossary, QT_TRANSLATE_NOOP("update", "Terms for dictionaries that are not installed were left out: ")},
        {DropReason::UnreadableGlossary, QT_TRANSLATE_NOOP("update", "Terms for dictionaries whose file could not be read were left out: ")},
        {DropReason::IncompleteRow, QT_TRANSLATE_NOOP("update", "Terms without a dictionary, a term or a link were left out: ")},
    };
    QStringList text;
    for (const auto& line : lines) {
        QStringList names;
        for (const DroppedRows& dropped : result.dropped) {
            if (dropped.reason != line.reason)
                continue;
            const QString name = dropped.glossary.empty() ? QCoreApplication::translate("update", "no dictionary named")
                                                          : QString::fromStdString(dropped.glossary);
            names << QStringLiteral("%1 (%2)").arg(name).arg(dropped.rows);
        }
        if (!names.isEmpty())
            text << QCoreApplication::translate("update", line.text) + names.join(QStringLiteral(", "));
    }
    return text.join(QChar(13));
}

QString CatalogueUnreadableText(const ImportResult& result)
{
    return AbortedText(QCoreApplication::translate("update", "the list of dictionaries %1 cannot be read")
                           .arg(QString::fromStdString(result.catalogueUnreadable)));
}

QString OutcomeText(const ImportResult& result)
{
    if (!result.catalogueUnreadable.empty())
        return CatalogueUnreadableText(result);
    QString text = result.failures.empty() ? SuccessText() : FailureText(result);
    if (!result.skipped.empty())
        text += QChar(13) + SkippedText(result);
    if (!result.dropped.empty())
        text += QChar(13) + DroppedText(result);
    return text;
}

} // namespace quorlin::update
