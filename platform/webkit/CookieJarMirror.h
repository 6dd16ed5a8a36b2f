#pragma once
// The web engine's cookie jar kept one with the platform's shared cookie store, so that a
// cookie the client sets, or deletes (a sign-out), is the one its pages send, and a cookie a
// page receives is the one the client's own requests send.
//
// Each side's changes are carried to the other as changes, never as a whole copy, so that
// neither loses what the other gained meanwhile: the store's changes since the cookies both
// last held go to the engine as they happen; the engine's, read when it reports a change, go
// to the store. Where both changed a cookie, the store's stands.
//
// Threads: main thread only (the store's changes on other threads are posted to it).
typedef struct _WebKitCookieManager WebKitCookieManager;

namespace platform {

class CookieJarMirror {
 public:
  // Starts mirroring (once), with the store's cookies going to the engine first.
  static void start(WebKitCookieManager* manager);
  // Whether a change of either side is still on its way to the other.
  static bool busy();
};

}  // namespace platform
