#include "core/delegate/NetworkPolicy.h"

#include <utility>

#include "core/Tracer.h"

namespace ombrix {

void NetworkPolicy::bindToCurrentThread() {
  networkThread_.detach();
  OMBRIX_CHECK_THREAD(networkThread_);
}

void NetworkPolicy::checkNetworkThread() const {
  OMBRIX_CHECK_THREAD(networkThread_);
}

bool NetworkPolicy::open(const platform::String& host, uint16_t port,
                         TCPConnectionDelegate* delegate) {
  OMBRIX_CHECK_THREAD(networkThread_);
  std::shared_ptr<TCPConnection> connection = TCPConnection::create(host, port);
  if (!connection) {
    OMX_LOG_WARN("cannot create the connection to %@:%d", host, static_cast<int32_t>(port));
    state_.store(kConnectionFailedOpening);
    return false;
  }
  connection->setDelegate(delegate);
  connection_ = std::move(connection);
  state_.store(kConnecting);
  return true;
}

void NetworkPolicy::release() {
  if (!connection_) return;
  OMBRIX_CHECK_THREAD(networkThread_);
  connection_->setDelegate(nullptr);
  connection_.reset();
}

std::shared_ptr<TCPConnection> NetworkPolicy::connection() const {
  OMBRIX_CHECK_THREAD(networkThread_);
  return connection_;
}

void NetworkPolicy::countLoss() {
  if (retryTimes_.fetch_add(1) + 1 >= kRetriesBeforeWait) {
    retryTimes_.store(0);
    retryWait_.store(true);
  }
}

void NetworkPolicy::endWait() {
  retryWait_.store(false);
  retryAlertRequested_.store(false);
}

}  // namespace ombrix
