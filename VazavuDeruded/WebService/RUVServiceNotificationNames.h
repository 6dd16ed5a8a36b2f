/*
 * Holds the notification names that connect the reply handlers with the observers of their
 * outcomes. A handler picks up to three names for a call and posts the one that fits, so the
 * string values are the contract, not the constants' identifiers. Some calls use one name for two
 * or three outcomes, and some have no name for an outcome, which then passes without a post.
 * Before giving a call a new number, look through the whole list, because the values are not
 * unique.
 */
#pragma once
// The names under which the offer SDK's service calls report how they ended: no data (the
// fetch failed, the status was not 200, no body or no reply root), an error (the reply holds
// "ErrorMessage"), ok. Several numeric names are shared between calls: an observer of one
// hears every call that posts it.
namespace ombrix::RUVServiceNotificationNames {

inline constexpr const char16_t* kConnectInternetError = u"RUV_CONNECT_INTERNET_ERROR";
// The spelling is part of the value that gets posted, so it can change only together with every
// observer that registers for it.
inline constexpr const char16_t* kConnectServiceError = u"RUV_SERVIVE_ERROR";
// Posted by both connect routes, the shared client's and the per-call class's, though their
// failure names differ.
inline constexpr const char16_t* kConnectOk = u"1";
inline constexpr const char16_t* kScoreAndFilterInfoInternetError =
    u"RUV_SCORE_AND_FILTER_INFO_INTERNET_ERROR";
// There is no error name beside this one: a filter reply that holds "ErrorMessage" is logged and
// nothing is posted.
inline constexpr const char16_t* kScoreAndFilterInfoOk = u"10";
// Serves both as the no-data and as the error name of the ad order call, so an observer cannot
// tell the two apart.
inline constexpr const char16_t* kAdOrderError = u"RUV_GET_ADORDER_ERROR";
inline constexpr const char16_t* kAdOrderOk = u"GetAdOrderDidReceiveData";
// The picture and quote calls post their no-data name for a server error as well.
inline constexpr const char16_t* kPictureNoData = u"18";
inline constexpr const char16_t* kPictureOk = u"17";
inline constexpr const char16_t* kQuoteNoData = u"16";
inline constexpr const char16_t* kQuoteOk = u"15";
inline constexpr const char16_t* kHighScoresNoData = u"9";
// "8" is also kSubmitHighScoreNoData, so an observer of it hears a refused score list and a
// submission that got no answer alike.
inline constexpr const char16_t* kHighScoresError = u"8";
inline constexpr const char16_t* kHighScoresOk = u"3";
inline constexpr const char16_t* kChallengeScoresNoData = u"20";
inline constexpr const char16_t* kChallengeScoresError = u"21";
inline constexpr const char16_t* kChallengeScoresOk = u"4";
inline constexpr const char16_t* kSubmitHighScoreNoData = u"8";
// "7" is also kConnectClassError; an observer that cares which call failed needs more than the
// name.
inline constexpr const char16_t* kSubmitHighScoreError = u"7";
inline constexpr const char16_t* kSubmitHighScoreOk = u"2";
// "23" and "24" mean no data and error here, but ok and error for the available offers call below.
// An observer of "23" can therefore hear a failed image and a successful offers fetch.
inline constexpr const char16_t* kHighScoreImageNoData = u"23";
inline constexpr const char16_t* kHighScoreImageError = u"24";
inline constexpr const char16_t* kHighScoreImageOk = u"11";
inline constexpr const char16_t* kAllVGStoreItemsNoData =
    u"SUBMIT_ALL_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA";
inline constexpr const char16_t* kAllVGStoreItemsError =
    u"SUBMIT_ALL_VG_STORE_ITEMS_ERROR_RECIEVE_DATA";
inline constexpr const char16_t* kAllVGStoreItemsOk = u"SUBMIT_ALL_VG_STORE_ITEMS_RECIEVE_DATA";
inline constexpr const char16_t* kPurchasedVGStoreItemsNoData =
    u"SUBMIT_PURCHASED_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA";
inline constexpr const char16_t* kPurchasedVGStoreItemsError =
    u"SUBMIT_PURCHASED_VG_STORE_ITEMS_ERROR_RECIEVE_DATA";
inline constexpr const char16_t* kPurchasedVGStoreItemsOk =
    u"SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA";
inline constexpr const char16_t* kPendingVGStoreItemsNoData =
    u"SUBMIT_PENDING_VG_STORE_ITEMS_INTERNET_ERROR_RECIEVE_DATA";
inline constexpr const char16_t* kPendingVGStoreItemsError =
    u"SUBMIT_PENDING_VG_STORE_ITEMS_ERROR_RECIEVE_DATA";
inline constexpr const char16_t* kPendingVGStoreItemsOk =
    u"SUBMIT_PENDING_VG_STORE_ITEMS_RECIEVE_DATA";
inline constexpr const char16_t* kAppStoreClickNoData = u"28";
inline constexpr const char16_t* kAppStoreClickError = u"27";
inline constexpr const char16_t* kAppStoreClickOk = u"26";
inline constexpr const char16_t* kOfferClickNoData = u"33";
inline constexpr const char16_t* kOfferClickError = u"32";
inline constexpr const char16_t* kOfferClickOk = u"31";
inline constexpr const char16_t* kAvailableOffersNoData = u"25";
inline constexpr const char16_t* kAvailableOffersError = u"24";
inline constexpr const char16_t* kAvailableOffersOk = u"23";
inline constexpr const char16_t* kOffersDataNoData =
    u"RUV_GET_AVALAIBLE_OFFERS_DATA_INTERNET_ERROR_MSG";
inline constexpr const char16_t* kOffersDataError = u"RUV_GET_AVALAIBLE_OFFERS_DATA_ERROR_MSG";
inline constexpr const char16_t* kOffersDataOk = u"RUV_GET_AVALAIBLE_OFFERS_DATA_INFO";
inline constexpr const char16_t* kAppsDataNoData =
    u"RUV_GET_AVALAIBLE_APPS_DATA_INTERNET_ERROR_MSG";
inline constexpr const char16_t* kAppsDataError = u"GET_AVALAIBLE_APPS_DATA_ERROR_MSG";
inline constexpr const char16_t* kAppsDataOk = u"GET_AVALAIBLE_APPS_DATA_INFO";
// Video items have no error name, so a server error in that call is only logged.
inline constexpr const char16_t* kAllVideoItemsNoData =
    u"SUBMIT_ALL_VIDEO_ITEMS_INTERNET_ERROR_DATA";
inline constexpr const char16_t* kAllVideoItemsOk = u"SUBMIT_ALL_VIDEO_ITEMS_RECIEVE_DATA";
inline constexpr const char16_t* kAppInfoNoData = u"RUV_NO_INTERNET_CONNECTION_ERROR_IN_APP_INFO";
inline constexpr const char16_t* kAppInfoError = u"RUV_APP_INFO_ERROR_MESSAGE";
inline constexpr const char16_t* kAppInfoOk = u"RUV_APP_INFO_DID_RECEIVED_DATA";
inline constexpr const char16_t* kUserOfferStatusNoData = u"RUV_GET_USER_OFFER_INTERNET_ERROR";
inline constexpr const char16_t* kUserOfferStatusError = u"RUV_GET_USER_OFFER_ERROR_MESSAGE";
inline constexpr const char16_t* kUserOfferStatusOk = u"RUV_GET_USER_OFFER_DID_RECEIVE_DATA";
inline constexpr const char16_t* kAppIconOk = u"APP_ICON_DATA_RECIEVED";
inline constexpr const char16_t* kPurchaseNetError = u"RUV_VG_ITEM_PURCHASE_NET_ERROR";
inline constexpr const char16_t* kPurchaseServiceError = u"RUV_VG_ITEM_PURCHASE_SERVICE_ERROR";
inline constexpr const char16_t* kPurchaseOk = u"RUV_VG_ITEM_PURCHASE_RETURN";
// Posted for no data, error and ok alike; it says that the account call has ended, not that it
// succeeded.
inline constexpr const char16_t* kAccountInfoUpdate = u"RUV_VG_ACCOUNT_INFO_UPDATE_RESPONSE";
// Posted once per reply whatever the outcome, with the token balance as the notification's object.
inline constexpr const char16_t* kTokenPoints = u"RUV_TOKEN_POINTS_RESPONSE_NOTIFICATION";
// The per-call Connect class's own no-data and error names.
inline constexpr const char16_t* kConnectClassNoData = u"6";
inline constexpr const char16_t* kConnectClassError = u"7";

}  // namespace ombrix::RUVServiceNotificationNames
