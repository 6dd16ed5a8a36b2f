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
// Threads: main thread only (the store's changes on other threads are posted to it).
#include "platform/net/HttpMessage.h"

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace platform {

class CookieJarMirror {
 public:
  // Starts mirroring the session of `manager` with the jar's store (once a jar), with the
  // store's cookies going to the engine first.
  static void start(WebKitCookieManager* manager, CookieJar jar);
  // Whether a change of either side of any jar is still on its way to the other.
  static bool busy();
};

}  // namespace platform
