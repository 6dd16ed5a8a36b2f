/*
 * Redirects the client's SDKs to one server by overwriting the hosts they hold in static settings.
 * The host and port are first joined into an authority, then prefixed with a scheme to form an
 * origin. Each setter is given the form it takes: a full URL, the origin, the bare authority, or
 * the host and port apart.
 */
#include "app/SdkHosts.h"

#include "Ads/PlexaInterface.h"
#include "Ads/ZorvoAds.h"
#include "KestrelWirelessLib/KWServers.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "analytics/Plexa/PlexaAdView.h"
#include "analytics/Plexa/PlexaController.h"
#include "analytics/TallyMedia/Beacon.h"
#include "analytics/TallyMedia/TMOBRequest.h"
#include "analytics/Vantage/VantageAPI.h"
#include "ardent/ArdentSettings.h"
#include "calyx/AdFrameView.h"
#include "core/orbis/OBSession.h"
#include "halcyon/HCController.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "offerwalls/StarPoints/SPDataSource.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/String.h"
#include "uikit/OpeniTunesLinkView.h"

namespace ombrixapp {

void SdkHosts::pointAllAt(const std::string& host, uint16_t port) {
  // The port is always written out, even when it is the default one for HTTP. With port 8080 the
  // authority ends in ":8080" and the first URL below ends in ":8080/aap.do".
  const std::string authority =
      platform::commandline::authorityHost(host) + ":" + std::to_string(port);
  const std::string origin = "http://" + authority;
  ombrix::VantageAPI::setServerURL(platform::fromUtf8(origin + "/aap.do"));
  ombrix::VantageAPI::setCanvasURL(platform::fromUtf8(origin + "/getCanvas.do"));
  ombrix::VantageAPI::setAppStoreURL(platform::fromUtf8(origin + "/getIPhoneApp.do"));
  // This setter gets the origin with a closing slash, while the two Plexa setters below get it
  // without one.
  ombrix::Beacon::setServerURL(origin + "/");
  // API and login hosts are separate settings, so both must be set or one would keep its earlier
  // value.
  ombrix::TMOBSession::setApiHost(authority);
  ombrix::TMOBSession::setLoginHost(authority);
  // The client's own Orbis session: its REST calls and its dialogs' pages.
  ombrix::OBSession::setApiHost(authority);
  ombrix::OBSession::setLoginHost(authority);
  ombrix::RUV_WSCentralObj::setServiceHost(platform::fromUtf8(authority));
  ombrix::PlexaController::setDataServerURL(origin);
  ombrix::PlexaAdView::setAdServerURL(origin);
  // The Kestrel ad server serves the mediation's direct Kestrel route too.
  ombrix::KWServers::pointAllAt(host, port);
  ombrix::PlexaInterface::setSettings({platform::fromUtf8(authority)});
  // Gets the host as the caller gave it, not the form authorityHost() returned.
  ombrix::ArdentSettings::pointAllAt(host, port);
  ombrix::CalyxServers::pointAllAt(host, port);
  ombrix::HappyRewards::setApiHost(authority);
  ombrix::SPDataSource::setOfferHost(authority);
  ombrix::HCController::setDefaultServerHost(platform::fromUtf8(authority));
  ombrix::ZorvoAdsFetcher::setServerHost(platform::fromUtf8(authority));
  // The store's referral links of the pages.
  ombrix::OpeniTunesLinkView::setReferralHost(platform::fromUtf8(authority));
}

}  // namespace ombrixapp
