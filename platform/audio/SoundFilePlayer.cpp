/*
 * Follows a sound's play on the clock, with no samples kept and nothing sent to a device. Both
 * factories hand their bytes to opened(), which decodes the sound once to learn its duration and
 * how much of it decodes. From then on a play is a position, the clock time at which it held and
 * the loops left; advanceLocked() brings these up to date before the position is read or changed.
 * A run loop timer set for the expected end calls the handlers, so whatever moves that end must
 * reschedule it.
 */
#include "platform/audio/SoundFilePlayer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/WeakFactory.h"

namespace platform {

namespace {

std::atomic<bool> gOutputAvailable{true};
constexpr sf_count_t kDecodeFrames = 4096;
// Bounds the decode buffer in opened(): 4096 frames of 64 float channels are 1 MiB.
constexpr int kMaxChannels = 64;
// A stated length beyond a day of 192 kHz samples is no length.
constexpr sf_count_t kMaxStatedFrames = sf_count_t{192000} * 86400;

// libsndfile's reads over bytes in memory.
struct MemorySound {
  const unsigned char* bytes;
  sf_count_t length;
  sf_count_t offset = 0;
};

sf_count_t memoryLength(void* user) {
  return static_cast<MemorySound*>(user)->length;
}

// A target outside [0, length] is refused before the offset changes, so memoryRead() can rely on
// the offset being in range. SEEK_SET needs no case, as its base is the initial 0.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemorySound*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = m->offset;
  if (whence == SEEK_END) base = m->length;
  const sf_count_t target = base + offset;
  if (target < 0 || target > m->length) return -1;
  m->offset = target;
  return m->offset;
}

// Reads short at the end: with 10 bytes left, a request for 4096 copies 10 and returns 10, and the
// next returns 0. A negative count reads nothing.
sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
  auto* m = static_cast<MemorySound*>(user);
  const sf_count_t n =
      std::clamp<sf_count_t>(m->length - m->offset, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(out, m->bytes + m->offset, static_cast<size_t>(n));
  m->offset += n;
  return n;
}

// Fills the write slot of the callback table; sounds are opened with SFM_READ, and this accepts no
// bytes.
sf_count_t memoryWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t memoryTell(void* user) {
  return static_cast<MemorySound*>(user)->offset;
}

double monotonicNow() {
  return Clock::shared().monotonic();
}

}  // namespace

void SoundFilePlayer::setOutputAvailable(bool available) {
  gOutputAvailable.store(available);
}

bool SoundFilePlayer::outputAvailable() {
  return gOutputAvailable.load();
}

// The callbacks work on `memory`, a local that points at the caller's bytes, so the handle must be
// closed before each return once the open has succeeded. The player made at the end keeps only
// numbers and the path.
std::shared_ptr<SoundFilePlayer> SoundFilePlayer::opened(std::filesystem::path path,
                                                         const void* bytes, size_t length,
                                                         String* error) {
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
  MemorySound memory{static_cast<const unsigned char*>(bytes), static_cast<sf_count_t>(length)};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (file == nullptr) {
    // With no handle to ask, the null argument gets libsndfile's reason for the failed open.
    if (error != nullptr) *error = fromUtf8(sf_strerror(nullptr));
    return nullptr;
  }
  if (info.samplerate <= 0 || info.channels <= 0 || info.channels > kMaxChannels ||
      info.frames < 0) {
    sf_close(file);
    if (error != nullptr) *error = u"the sound has no valid sample rate or channels";
    return nullptr;
  }
  // Decodes it once through to learn how much of it plays.
  std::vector<float> chunk(static_cast<size_t>(kDecodeFrames) * static_cast<size_t>(info.channels));
  sf_count_t decoded = 0;
  for (;;) {
    const sf_count_t n = sf_readf_float(file, chunk.data(), kDecodeFrames);
    if (n <= 0) break;
    decoded += n;
  }
  // The error belongs to the handle, so it is read before the close. A read of 0 frames alone does
  // not tell the end of the sound from broken data.
  const bool broken = sf_error(file) != SF_ERR_NO_ERROR;
  sf_close(file);
  // A whole sound lasts what it decodes to (a stream may state no length); a broken one
  // lasts what its header states, and plays up to where its data breaks.
  const sf_count_t stated = std::min(info.frames, kMaxStatedFrames);
  // With 16000 frames stated at 8000 Hz and data that breaks after 12000, the duration is 2 s and
  // the decodable part 1.5 s. For a whole sound the two are equal, which is how the player later
  // tells them apart.
  const sf_count_t frames = broken ? std::max(stated, decoded) : decoded;
  const double duration = static_cast<double>(frames) / info.samplerate;
  const double decodable = static_cast<double>(decoded) / info.samplerate;
  return std::shared_ptr<SoundFilePlayer>(
      new SoundFilePlayer(std::move(path), duration, decodable, info.samplerate, info.channels));
}

std::shared_ptr<SoundFilePlayer> SoundFilePlayer::createWithContentsOfFile(
    const std::filesystem::path& path, String* error) {
  std::error_code ec;
  // The size is checked before the buffer is allocated, so an oversized file costs no memory. A
  // file that shrinks before the read makes the read fail and gives no player.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) {
    if (error != nullptr) *error = u"the file could not be opened";
    return nullptr;
  }
  if (size > kMaxFileBytes) {
    if (error != nullptr) *error = u"the file is too large";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    if (error != nullptr) *error = u"the file could not be read";
    return nullptr;
  }
  return opened(path, bytes.data(), bytes.size(), error);
}

std::shared_ptr<SoundFilePlayer> SoundFilePlayer::createWithData(const Data& data, String* error) {
  if (data.size() > kMaxFileBytes) {
    if (error != nullptr) *error = u"the sound is too large";
    return nullptr;
  }
  return opened({}, data.data(), data.size(), error);
}

SoundFilePlayer::~SoundFilePlayer() {
  MutexLock lock(mutex_);
  cancelEndLocked();
}

// Const, with mutable state, so that getters can settle a play whose end has passed. It calls no
// handler: that is left to endTimerFired(), which runs later and finds the play already ended.
bool SoundFilePlayer::advanceLocked(double now) const {
  if (!playing_) return false;
  const double position = position_ + (now - playStart_);
  if (decodable_ < duration_ && position >= decodable_) {
    // The data ends early: the play stops there, for good.
    playing_ = false;
    prepared_ = false;
    failed_ = true;
    position_ = decodable_;
    return true;
  }
  if (position < duration_) {
    position_ = position;
    playStart_ = now;
    return false;
  }
  // Whole loops passed since the start: each one the sound was played again from 0.
  const double over = position - duration_;
  // For a 2 s sound with 3 loops left and position 5, `over` is 3, so 2 loops have passed, 1 is
  // left and the position becomes 1. A zero duration counts one loop a call, avoiding a division
  // by zero.
  const double loopsPassed = duration_ > 0 ? std::floor(over / duration_) + 1 : 1;
  if (loopsLeft_ < 0 || loopsPassed <= loopsLeft_) {
    if (loopsLeft_ > 0) loopsLeft_ -= static_cast<int32_t>(loopsPassed);
    position_ = duration_ > 0 ? std::fmod(over, duration_) : 0;
    playStart_ = now;
    return false;
  }
  playing_ = false;
  position_ = 0;
  // The full loop count is restored, so the next play() repeats as often as this one did.
  loopsLeft_ = loops_;
  return true;
}

// A timer id of 0 means none is pending. The loop is held weakly, so it may be gone by now; then
// just the id is cleared.
void SoundFilePlayer::cancelEndLocked() {
  if (endTimer_ == 0) return;
  if (std::shared_ptr<RunLoop> loop = endLoop_.lock()) loop->cancelTimer(endTimer_);
  endTimer_ = 0;
}

// Replaces any pending timer, so at most one is outstanding. It goes on the calling thread's run
// loop, which is therefore where the handlers will run.
void SoundFilePlayer::scheduleEndLocked() {
  cancelEndLocked();
  if (!playing_) return;
  double left = 0;
  if (decodable_ < duration_) {
    left = decodable_ - position_;  // the play stops where the data does
  } else if (loopsLeft_ >= 0) {
    // At 0.5 s into a 2 s sound with 3 loops left, the end is 1.5 + 6 = 7.5 s away.
    left = (duration_ - position_) + duration_ * loopsLeft_;
  } else {
    return;  // for ever
  }
  RunLoop& loop = RunLoop::current();
  endLoop_ = loop.shared_from_this();
  endTimer_ = loop.addTimer(std::max(left, 0.0), whileAlive(this, [this] { endTimerFired(); }));
}

// Looks at the state rather than at advanceLocked()'s result, since a getter may have ended the
// play first. The handler is copied under the lock and called after its release, so it can call
// play() or any other method without deadlock.
void SoundFilePlayer::endTimerFired() {
  std::function<void(bool)> finish;
  std::function<void(const String&)> error;
  {
    MutexLock lock(mutex_);
    endTimer_ = 0;
    advanceLocked(monotonicNow());
    if (playing_) {
      // A real clock's timer may fire a little early.
      scheduleEndLocked();
      return;
    }
    if (failed_) {
      error = errorHandler_;
    } else {
      finish = finishHandler_;
    }
  }
  if (finish) finish(true);
  if (error) error(u"the sound's data does not decode");
}

bool SoundFilePlayer::failed() const {
  MutexLock lock(mutex_);
  return failed_;
}

bool SoundFilePlayer::prepareToPlay() {
  MutexLock lock(mutex_);
  prepared_ = outputAvailable() && !failed_;
  return prepared_;
}

bool SoundFilePlayer::prepared() const {
  MutexLock lock(mutex_);
  return prepared_;
}

// Calling it during a play keeps the position and still counts in playCount(). After an end, the
// position is already 0, so the sound starts over.
bool SoundFilePlayer::play() {
  MutexLock lock(mutex_);
  if (!outputAvailable() || failed_) return false;
  const double now = monotonicNow();
  advanceLocked(now);
  prepared_ = true;
  // A paused play resumes with the loops it had left.
  if (!playing_) {
    playing_ = true;
    playStart_ = now;
  }
  playCount_.fetch_add(1);
  scheduleEndLocked();
  return true;
}

void SoundFilePlayer::pause() {
  MutexLock lock(mutex_);
  // The elapsed time must be added before playing_ is cleared, because advanceLocked() does
  // nothing for a player that is not playing.
  advanceLocked(monotonicNow());
  playing_ = false;
  cancelEndLocked();
}

void SoundFilePlayer::stop() {
  MutexLock lock(mutex_);
  advanceLocked(monotonicNow());
  playing_ = false;
  prepared_ = false;
  cancelEndLocked();
}

bool SoundFilePlayer::isPlaying() const {
  MutexLock lock(mutex_);
  advanceLocked(monotonicNow());
  return playing_;
}

double SoundFilePlayer::currentTime() const {
  MutexLock lock(mutex_);
  advanceLocked(monotonicNow());
  return position_;
}

// NaN is turned away first because std::clamp would pass it through; infinities clamp to an end.
// The clock restarts from the new position, and the end timer moves with it.
void SoundFilePlayer::setCurrentTime(double seconds) {
  if (std::isnan(seconds)) return;
  MutexLock lock(mutex_);
  const double now = monotonicNow();
  advanceLocked(now);
  position_ = std::clamp(seconds, 0.0, duration_);
  playStart_ = now;
  if (playing_) scheduleEndLocked();
}

int32_t SoundFilePlayer::numberOfLoops() const {
  MutexLock lock(mutex_);
  return loops_;
}

void SoundFilePlayer::setNumberOfLoops(int32_t loops) {
  MutexLock lock(mutex_);
  const double now = monotonicNow();
  // Loops already passed are settled against the old count; the new one then applies in full from
  // the current loop.
  advanceLocked(now);
  loops_ = loops;
  loopsLeft_ = loops;
  if (playing_) scheduleEndLocked();
}

void SoundFilePlayer::setVolume(float volume) {
  // NaN and both infinities become 0, so a stored volume is always within [0, 1].
  volume_.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f);
}

void SoundFilePlayer::setFinishHandler(std::function<void(bool)> handler) {
  MutexLock lock(mutex_);
  finishHandler_ = std::move(handler);
}

void SoundFilePlayer::setErrorHandler(std::function<void(const String&)> handler) {
  MutexLock lock(mutex_);
  errorHandler_ = std::move(handler);
}

}  // namespace platform
