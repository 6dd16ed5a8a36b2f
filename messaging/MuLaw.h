#pragma once
// G.711 mu-law voice codec: one byte a sample of 16-bit signed linear PCM, 8000 Hz mono. The
// buffer functions run on the audio threads and work by table lookup; the tables are built
// once per process (the first `init`, or the first buffer call) and only read afterwards, so
// a call starting while another call's audio runs never writes under a reader.
#include <cstddef>
#include <cstdint>

namespace ombrix::mulaw {

// The mu-law byte of one sample (bias 132, magnitude clipped at 32635).
uint8_t encode(int16_t sample);
// The linear sample of one mu-law byte.
int16_t decode(uint8_t byte);
// Builds the lookup tables; cheap after the first call. The voice client calls it as a
// call's audio starts.
void init();
// Writes n mu-law bytes to `dst` and answers 1 when the buffer is silent (the high bytes of
// the samples hardly vary), else 0. n = 0 writes nothing and answers 0.
int32_t encodedata(uint8_t* dst, const int16_t* src, size_t n);
// Writes n linear samples to `dst`.
void decodedata(int16_t* dst, const uint8_t* src, size_t n);

}  // namespace ombrix::mulaw
