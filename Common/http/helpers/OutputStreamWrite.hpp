#pragma once

#include <cstddef>

#include "Platform/FileOutputStream.hpp"

// Writes the whole buffer to the open stream, as many writes as it takes. Fails with InvalidBuffer when
// bytes are to be written from no storage, with BufferWrite when the stream reports a write error (or
// accepts nothing, which would otherwise never end).
void write(platform::FileOutputStream& stream, const char* bytes, std::size_t length);
