#pragma once

#include <string>

namespace tarn::test {

// Redirects a file descriptor (standard output by default) into a temporary file while it lives;
// text() returns everything written so far. Diagnostic lines are written with plain write(2), so the
// capture sees exactly the bytes a user would see.
class OutputCapture {
public:
    explicit OutputCapture(int fd = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string text() const;

private:
    int fd_;
    int saved_;
    int file_;
};

}  // namespace tarn::test
