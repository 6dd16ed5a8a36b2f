// Drives the call's audio path with arbitrary steps: each step's first byte picks an action
// (received chunk, playback pull, capture of any length, queue drain, call restart) and the
// next bytes are its data. The playback buffer must stay within its cap and every pull must
// fill at most one buffer.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "messaging/VoipStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::VoipStream stream;
  stream.startCall();
  stream.setReadyToSendVoice(true);
  uint8_t out[ombrix::VoipStream::kBufferBytes];
  size_t at = 0;
  while (at < size) {
    const uint8_t op = data[at++];
    const size_t length = std::min<size_t>(size - at, size_t(op >> 2) * 97);
    const uint8_t* chunk = data + at;
    switch (op & 3) {
      case 0:
        stream.received(chunk, length);
        break;
      case 1:
        if (stream.playbackCallback(out) > sizeof(out)) std::abort();
        break;
      case 2:
        stream.recordingCallback(chunk, length);
        break;
      default:
        if (op & 4) stream.startCall();
        stream.takeQueued();
        break;
    }
    at += length;
    if (stream.playbackBytes() > ombrix::VoipStream::kMaxPlaybackBytes) std::abort();
  }
  return 0;
}
