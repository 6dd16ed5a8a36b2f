#pragma once
// MD5 lives in the digest module with the other digests.
#include "platform/net/Digest.h"
