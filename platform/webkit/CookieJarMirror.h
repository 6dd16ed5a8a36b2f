#pragma once
// A web session's cookie jar kept one with the process-wide cookie store of a jar, so that a
// cookie the client sets, or deletes (a sign-out), is the one its pages send, and a cookie a
// page receives is the one the client's own requests send. The client's pages' session goes
// with the client's jar, the SDK views' session with the SDKs' jar: an SDK's page sees the
// cookies its SDK's requests took, and neither sees the other's.
//
// Each side's changes are carried to the other as changes, never as a whole copy, so that
// neither loses what the other gained meanwhile: the store's changes since the cookies both
// last held go to the engine as they happen; the engine's, read when it reports a change, go
// to the store, as the store's own source's (the engine does not say which view set a cookie:
// every page of a session shares one share). Where both changed a cookie, the store's stands.
//
// Nor does the engine say which origin set a cookie, which the store's per-domain cap counts by
// (CookieStore: a page at our host's name on another port must push out only its own). So the
// session's views are watched (watchView): a cookie the engine gained is set as the one origin,
// among the session's documents and its requests under way or ended since the last reading
// began, whose host the cookie's domain matches; none or several, as the engine's session.
//
// Threads: main thread only (the store's changes on other threads are posted to it).
#include "platform/net/HttpMessage.h"

typedef struct _WebKitCookieManager WebKitCookieManager;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class CookieJarMirror {
 public:
  // Starts mirroring the session of `manager` with the jar's store (once a jar), with the
  // store's cookies going to the engine first.
  static void start(WebKitCookieManager* manager, CookieJar jar);
  // The view's document and requests tell who set the cookies its jar's session gains, until
  // the view goes. Each view of a session is watched from its making, before its first load.
  static void watchView(WebKitWebView* view, CookieJar jar);
  // Whether a change of either side of any jar is still on its way to the other.
  static bool busy();
};

}  // namespace platform
