#pragma once
// The bridge's socket: the local socket the engine's web processes reach this process at, one
// connection per web process, one request at a time. Each message is its length (4 bytes,
// little-endian) and that many bytes; each is answered, in turn, by the listener's answer, sent
// back the same way, at once or later (the web process waits, this thread goes on): the next
// message of that connection is read only once the one before is answered. A message past 64 MiB
// ends its connection. Its address is abstract (nothing on disk) and random, but listed by the
// kernel to every process: so a connection is let in only from a process of the same user that
// this one started, and is served only once it has given the listener's key (its first 64 bytes,
// the key's hex digits), which only the engine's web processes are handed (the engine's start-up
// data of each). Any other is closed, and logged.
//
// Threads: main thread only: the socket's sources are GLib's, dispatched on the main loop
// (GlibLoop), so each answer runs there, between the loop's other work.
#include <functional>
#include <string>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {

// Sends a message's answer, once, now or later (nothing once its connection has closed): its
// text is `head` (UTF-8) followed by the string `body` (none unless it is a string) as UTF-8, a
// lone surrogate of it as U+FFFD. A long body is converted a slice a turn and written as the
// web process takes it, never in one long turn; the connection's next message waits for it.
using BridgeReply = std::function<void(std::string head, Value body)>;
// Answers one message (what a page's call asked) through `reply`.
using BridgeAnswer = void (*)(const std::string& message, BridgeReply reply);

// Listens at a new random abstract address (its name, without the leading NUL, in
// `bridgeAddress`; the key a connection must give first in `bridgeKey`, 64 hex digits; the
// socket in `listenFd`), for as long as the process runs: false, with errno set, when it cannot.
bool listenForBridge(std::string& bridgeAddress, std::string& bridgeKey, int& listenFd,
                     BridgeAnswer answer);

}  // namespace platform
