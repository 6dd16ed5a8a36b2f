#pragma once
// The network thread's connection to the game server and its reconnection policy: the
// connection state, the failures and closes counted over the run, and the wait for the
// user that every third one begins; and the kind of network the last resume found.
//
// Threads: the connection belongs to the network thread (checked; a thread that starts
// the network loop takes it over with bindToCurrentThread). The state, the counters and the
// network kind are atomic and may be read anywhere.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/NetworkingSupport/TCPConnection.h"
#include "core/OmbrixClient.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

// The connection state (connected).
enum ConnectionState : int32_t {
  kConnecting = 0,
  kConnectionOpen = 1,
  kConnectionFailedOpening = 2,
  kConnectionClosed = 3,  // after being open
};

// A sign-in sent to the server and not answered yet: the kind says how to send it again.
enum class PendingSignIn : int32_t { kNone = 0, kPhone = 1, kLattice = 2 };

class NetworkPolicy {
 public:
  // Every third failure or close makes the thread wait for the user.
  static constexpr int32_t kRetriesBeforeWait = 3;
  // A sign-in without an answer for this long, on an open connection, counts as a dropped
  // connection. The server answers a sign-in at once; ten seconds leave room for a slow
  // network, and keep four silent connections (the retry alert comes with the fourth loss, as
  // it does for a refused port) within a minute of the first.
  static constexpr double kSignInTimeout = 10;

  NetworkPolicy() { networkThread_.detach(); }
  NetworkPolicy(const NetworkPolicy&) = delete;
  NetworkPolicy& operator=(const NetworkPolicy&) = delete;

  // The calling thread becomes the network thread (a new network loop starts, or the old
  // one has ended and another thread steps it).
  void bindToCurrentThread();
  // Ends the binding: the next thread that uses the connection takes it over.
  void unbind() { networkThread_.detach(); }

  // A new connection to the host and port with the delegate; the state is connecting. A
  // connection that cannot even be created counts as failed before opening, since nothing
  // would ever report on it. False then. Network thread.
  bool open(const platform::String& host, uint16_t port, TCPConnectionDelegate* delegate);
  // Lets go of the connection without hearing from it again. Network thread.
  void release();
  // The current connection, or nullptr. Network thread.
  std::shared_ptr<TCPConnection> connection() const;
  // Asserts that the caller runs on the network thread (the connection's callbacks).
  void checkNetworkThread() const;

  ConnectionState state() const { return state_.load(); }
  void setState(ConnectionState state) { state_.store(state); }

  // Failures and closes over the run, modulo 3.
  int32_t retryTimes() const { return retryTimes_.load(); }
  // While set, a failure asks for the retry alert and nothing reconnects.
  bool retryWait() const { return retryWait_.load(); }
  // Counts one failure or close; the third in a row sets the wait (this reconnection still
  // happens).
  void countLoss();
  // True once per wait: whether the retry alert should be asked for now.
  bool takeRetryAlertRequest() { return !retryAlertRequested_.exchange(true); }
  // "Reconnect": the next slice reconnects, and a later wait may ask for the alert again.
  void endWait();

  // A sign-in was sent (any thread): its time starts at the next open slice.
  void signInSent(PendingSignIn kind);
  // Its answer arrived (any thread).
  void signInAnswered() { pendingSignIn_.store(PendingSignIn::kNone); }
  PendingSignIn pendingSignIn() const { return pendingSignIn_.load(); }
  // Network thread, once a slice while the connection is open (monotonic seconds): true when
  // the pending sign-in has waited kSignInTimeout. The sign-in stays pending, to be sent
  // again on the next connection.
  bool signInTimedOut(double now);

  // Kind of network at the last resume (set on the main thread as observers hear of it).
  NetworkStatus networkStatus() const { return networkStatus_.load(); }
  void setNetworkStatus(NetworkStatus status) { networkStatus_.store(status); }

 private:
  platform::ThreadChecker networkThread_;
  std::shared_ptr<TCPConnection> connection_;  // network thread only
  std::atomic<ConnectionState> state_{kConnecting};
  std::atomic<int32_t> retryTimes_{0};
  std::atomic<bool> retryWait_{false};
  // Set when the retry alert was asked for in the current wait.
  std::atomic<bool> retryAlertRequested_{false};
  std::atomic<PendingSignIn> pendingSignIn_{PendingSignIn::kNone};
  // When the pending sign-in's time started; negative while it has not started (no open
  // connection has carried it yet).
  std::atomic<double> signInSince_{-1};
  std::atomic<NetworkStatus> networkStatus_{kNetworkUnknown};
};

}  // namespace ombrix
