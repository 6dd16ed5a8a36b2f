/*
 * Holds one connection for the network thread and decides when losing it, or waiting too long on
 * it, should change what the network loop does. open() starts an attempt, countLoss() and
 * endWait() bracket the wait for the user, and signInTimedOut() is polled with the current time.
 */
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
  signInSince_.store(-1);  // a sign-in's time runs on the connection that carries it
  return true;
}

void NetworkPolicy::release() {
  // With no connection this returns before the thread check, so it passes on any thread.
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
  // fetch_add answers the old count: with 2 losses counted, 2 + 1 reaches 3, so the count restarts
  // at 0 and the wait begins.
  if (retryTimes_.fetch_add(1) + 1 >= kRetriesBeforeWait) {
    retryTimes_.store(0);
    retryWait_.store(true);
  }
}

void NetworkPolicy::endWait() {
  retryWait_.store(false);
  retryAlertRequested_.store(false);
}

void NetworkPolicy::signInSent(PendingSignIn kind) {
  // Cleared before the kind is stored, so a new sign-in is never timed from an older one's start.
  signInSince_.store(-1);
  pendingSignIn_.store(kind);
}

bool NetworkPolicy::signInTimedOut(double now) {
  if (pendingSignIn_.load() == PendingSignIn::kNone) return false;
  double since = signInSince_.load();
  if (since < 0) {
    signInSince_.store(now);
    return false;
  }
  // Started at 100, it is false at 109 and true at 110.
  if (now - since < kSignInTimeout) return false;
  signInSince_.store(-1);
  return true;
}

}  // namespace ombrix
