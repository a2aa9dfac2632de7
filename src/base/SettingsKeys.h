#pragma once

#include "city/CityKeys.h"  // kUserCityloction, CityPickerCommonCityArray

// Every key the app keeps in the settings store, spelled exactly as stored (misspellings
// included: the stores of earlier installs use these names). Flags are "YES"/"NO" texts,
// counters decimal texts. The sign-in keys hold two-digit texts ("MM", "dd"); the days on which
// the pay-password and wrong-phone counters were last set back hold whole dates, so that the same
// day of a later month counts as a new day.

// Identity and account.
inline constexpr const char* kUserTelPhone = "kUserTelPhone";
inline constexpr const char* kUserName = "kUserName";
inline constexpr const char* kUserIdCard = "kUserIdCard";
inline constexpr const char* kUserPhotoData = "kUserPhotoData";
inline constexpr const char* kUserIdTwoCode = "kUserIdTwoCode";
inline constexpr const char* kUserIdtimea = "kUserIdtimea";
inline constexpr const char* kUserTelEmail = "kUserTelEmail";
inline constexpr const char* kUserEmilState = "kUserEmilState";
inline constexpr const char* kUserloginName = "kUserloginName";
inline constexpr const char* kUserloginPassWord = "kUserloginPassWord";
inline constexpr const char* kUserloginState = "kUserloginState";
inline constexpr const char* kUserMutabkephone = "kUserMutabkephone";

// Passwords and counters.
inline constexpr const char* kUserGesturePassword = "kUserGesturePassword";
inline constexpr const char* kUserPayword = "kUserPayword";
inline constexpr const char* kUserPassWrong = "kUserPassWrong";
inline constexpr const char* kUserCurrentTime = "kUserCurrentTime";
inline constexpr const char* kUserforgetPassWordState = "kUserforgetPassWordState";
inline constexpr const char* kUserLoginWrong = "kUserLoginWrong";
inline constexpr const char* kUserPhoneWrong = "kUserPhoneWrong";
inline constexpr const char* kUserSystemTime = "kUserSystemTime";

// App, venue, wallet and directory.
inline constexpr const char* kUserversion = "kUserversion";
inline constexpr const char* kUserbuild = "kUserbuild";
inline constexpr const char* kUserOnlyShow = "kUserOnlyShow";
inline constexpr const char* kUserOnlyRunOne = "kUserOnlyRunOne";
inline constexpr const char* kUserMac = "kUserMac";
inline constexpr const char* kUserMutableMac = "kUserMutableMac";
inline constexpr const char* kUserOrderNo = "kUserOrderNo";
inline constexpr const char* kUserMineBalance = "kUserMineBalance";
inline constexpr const char* kUserCoinNum = "kUserCoinNum";
inline constexpr const char* kUserFriendID = "kUserFriendID";
inline constexpr const char* kUserMonth = "kUserMonth";
inline constexpr const char* kUserTime = "kUserTime";
inline constexpr const char* kUserArray = "kUserArray";
inline constexpr const char* kUserMyCurrentCoord = "kUserMyCurrentCoord";
inline constexpr const char* CSEM_appkey = "CSEM_appkey";
inline constexpr const char* CSEM_name = "CSEM_name";
inline constexpr const char* kChatUsername = "username";
inline constexpr const char* kChatPassword = "password";

// Only ever removed, by the identity resets.
inline constexpr const char* kUserContent = "kUserContent";
inline constexpr const char* kuserCount = "kuserCount";
inline constexpr const char* kUserPrice = "kUserPrice";
inline constexpr const char* kUserSendTime = "kUserSendTime";
inline constexpr const char* kUserSigninDay = "kUserSigninDay";

// Flag values as stored.
inline constexpr const char* kYES = "YES";
inline constexpr const char* kNO = "NO";
