#include "modTellAFriend.h"

#include "Addresses.h"
#include "BuildSettings.h"
#include "Messages.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace quorlin::modTellAFriend {

QString ReferralCheckMessage(const Referral& referral)
{
    // The members are references into `referral` and the placeholder strings, so no text is
    // copied. Row order decides which message appears when several values are missing.
    struct Check {
        const QString& value;
        const QString& placeholder;
        const char* message;
    };
    const Check checks[] = {
        {referral.name, PlaceholderName, QT_TRANSLATE_NOOP("modTellAFriend", "Please Enter Your Name")},
        {referral.email, PlaceholderEmail, QT_TRANSLATE_NOOP("modTellAFriend", "Please Enter Your Email")},
        {referral.message, PlaceholderMessage, QT_TRANSLATE_NOOP("modTellAFriend", "Please Enter Your Message")},
        {referral.friendName, PlaceholderFriendName, QT_TRANSLATE_NOOP("modTellAFriend", "Please Enter Your Friend's Name")},
        {referral.friendEmail, PlaceholderFriendEmail, QT_TRANSLATE_NOOP("modTellAFriend", "Please Enter Your Friend's Email")},
    };
    for (const Check& check : checks) {
        // The trimmed copy serves the test only: "   " counts as empty and " Your Name " as the
        // placeholder, while `referral` itself stays unchanged.
        const QString value = ui::TrimSpaces(check.value);
        if (value.isEmpty() || value == check.placeholder)
            return QCoreApplication::translate("modTellAFriend", check.message);
    }
    return {};
}

QString BuildReferralAddress(const QString& sitePageBase, const Referral& referral,
                             const QString& productPageAddress)
{
    using ui::EncodeQueryValue;
    QString address = ui::SitePageAddress(sitePageBase, QStringLiteral("zorv-refer-a-friend"));
    // Each part can start with "&" because the page address already carries "?page=".
    address += QLatin1String("&taf1=") + EncodeQueryValue(referral.name);
    address += QLatin1String("&taf2=") + EncodeQueryValue(referral.email);
    address += QLatin1String("&taf3=") + EncodeQueryValue(referral.message);
    address += QLatin1String("&taf4=") + EncodeQueryValue(referral.friendName);
    address += QLatin1String("&taf5=") + EncodeQueryValue(referral.friendEmail);
    address += QLatin1String("&taf6=") + EncodeQueryValue(productPageAddress);
    return address;
}

Referral CurrentReferral()
{
    // Filled by position: all five members are QString, so a swapped pair would still compile.
    return {ReferName, ReferEmail, ReferMessage, ReferFriendName, ReferFriendEmail};
}

void SubmitReferral()
{
    const Referral referral = CurrentReferral();
    const QString problem = ReferralCheckMessage(referral);
    if (!problem.isEmpty()) {
        ui::ShowMessage(problem, QMessageBox::Critical);
        return;
    }
    const auto& settings = quorlin::settings::CurrentSettings();
    ReferralAddress = BuildReferralAddress(ui::FromStd(settings.SitePageBase), referral,
                                           ui::FromStd(settings.ProductPageAddress));
    OpenReferralRequest();
}

void OpenReferralRequest()
{
    // The address is already fully encoded: take it as it is, so the
    // browser receives exactly the bytes built above.
    QDesktopServices::openUrl(QUrl::fromEncoded(ReferralAddress.toUtf8(), QUrl::StrictMode));
}

} // namespace quorlin::modTellAFriend
