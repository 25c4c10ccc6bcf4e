#pragma once
// The refer-a-friend request: the farewell screen's form fills the five
// request strings, SubmitReferral checks them and hands one address carrying
// them as query values to the default browser.
//
// The checks and the address are plain functions (ReferralCheckMessage,
// BuildReferralAddress) so they can be used without any window; SubmitReferral and OpenReferralRequest add the message box and the
// browser hand-off around them.
#include <QString>

namespace quorlin::modTellAFriend {

// Texts a box shows while the user has typed nothing; a request value equal
// to its placeholder counts as empty.
inline const QString PlaceholderName = QStringLiteral("Your Name");
inline const QString PlaceholderEmail = QStringLiteral("Your Email Address");
inline const QString PlaceholderMessage = QStringLiteral("Your Message");
inline const QString PlaceholderFriendName = QStringLiteral("Friend's Name");
inline const QString PlaceholderFriendEmail = QStringLiteral("Friend's Email Address");

// The request strings, each trimmed of leading and trailing spaces by the
// form before SubmitReferral runs. ReferralAddress is the last address built.
inline QString ReferName;
inline QString ReferEmail;
inline QString ReferMessage;
inline QString ReferFriendName;
inline QString ReferFriendEmail;
inline QString ReferralAddress;

struct Referral {
    QString name;
    QString email;
    QString message;
    QString friendName;
    QString friendEmail;
};

// The message for the first value that is empty or still its placeholder
// (after trimming spaces), or an empty string when all five are given.
QString ReferralCheckMessage(const Referral& referral);

// sitePageBase "?page=zorv-refer-a-friend" then taf1..taf5 (the five values)
// and taf6 (productPageAddress), every value encoded by ui::EncodeQueryValue.
QString BuildReferralAddress(const QString& sitePageBase, const Referral& referral,
                             const QString& productPageAddress);

// The five request strings as one value.
Referral CurrentReferral();

// Checks the request strings; on the first failure shows its message
// (critical icon, one OK button) and returns. Otherwise builds
// ReferralAddress from the current build settings and opens it.
void SubmitReferral();

// Hands ReferralAddress to the default browser once. The outcome is not examined.
void OpenReferralRequest();

} // namespace quorlin::modTellAFriend
