#pragma once
// The smallest client core the web layer needs where no server is wanted (fuzz targets,
// benchmarks): it sends nothing anywhere. Header only, so a fuzz target uses it without the
// test support library.
#include "core/OmbrixClient.h"

namespace testsupport {

struct SilentClient : ombrix::OmbrixClient {
  void send(const platform::Value&) override {}
  void sendPacket(const ombrix::OmbrixPacket&) override {}
  void addCmdDelegate(int32_t, std::shared_ptr<ombrix::OmbrixCmdDelegate>) override {}
  void removeCmdDelegate(int32_t, const ombrix::OmbrixCmdDelegate*) override {}
  void removeCmdDelegate(const ombrix::OmbrixCmdDelegate*) override {}
  void addConnectionDelegate(ombrix::OmbrixConnectionStateDelegate*) override {}
  void removeConnectionDelegate(ombrix::OmbrixConnectionStateDelegate*) override {}
  platform::String sessionKey() const override { return {}; }
  platform::String ombrixHost() const override { return u"127.0.0.1"; }
  platform::String ombrixWebHost() const override { return u"127.0.0.1:1"; }
  platform::String ombrixWebPrefix() const override { return u"http://127.0.0.1:1/"; }
};

}  // namespace testsupport
