/*
 * Pushes a byte range into an output stream, resuming after each partial write until nothing
 * remains.
 */
#include "Common/http/helpers/OutputStreamWrite.hpp"

#include "Common/http/NetworkError.hpp"

void write(platform::FileOutputStream& stream, const char* bytes, std::size_t length) {
    // Tested before the pointer, so a null buffer of length zero is accepted.
    if (length == 0) {
        return;
    }
    if (bytes == nullptr) {
        throw NetworkError::InvalidBuffer();
    }
    while (length > 0) {
        long written = stream.write(bytes, length);
        if (written <= 0) {
            throw NetworkError::BufferWrite();
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}
