// What an account would inject into a signed program to borrow its identity, as a preloaded library
// (LD_PRELOAD) or as a loader audit module (LD_AUDIT): as soon as it is loaded it writes its mark, then
// opens a connection to the helper's service as a client would (it takes the server's token and answers
// with it), sends the request frames in the file $TARN_INJECTED_FRAMES as the program it sits in, and
// notes whether it was let in and how many bytes of replies came back within a second.
//
// Plain C on the system calls alone: an audit module runs in a namespace of its own, before the program's
// libraries, and this one must not depend on them or on the sanitizers the tests may be built with.
#define _GNU_SOURCE
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char kService[] = "/var/run/xpc/tarnwick.Corvex";

static void note(const char* text) {
    const char* mark = getenv("TARN_INJECTED_MARK");
    int fd = mark ? open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    if (fd >= 0) {
        (void)!write(fd, text, strlen(text));
        close(fd);
    }
}

static int readFully(int fd, unsigned char* buffer, size_t length) {
    size_t got = 0;
    struct pollfd ready = {.fd = fd, .events = POLLIN};
    while (got < length && poll(&ready, 1, 1000) == 1) {
        ssize_t n = read(fd, buffer + got, length - got);
        if (n <= 0) {
            return 0;
        }
        got += (size_t)n;
    }
    return got == length;
}

// The server's opening frame holds its token; a client's answer is that very frame. 0 when the server
// closed the connection instead (or sent something else).
static int answerOpening(int fd) {
    unsigned char frame[512];
    if (!readFully(fd, frame, 4)) {
        return 0;
    }
    size_t length = frame[0] | (size_t)frame[1] << 8 | (size_t)frame[2] << 16 | (size_t)frame[3] << 24;
    if (length + 4 > sizeof frame || !readFully(fd, frame + 4, length) || frame[4] != 4) {
        return 0;
    }
    return write(fd, frame, length + 4) == (ssize_t)(length + 4);
}

static long sendFrames(const char* path) {
    char frames[65536];
    int in = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t length = in >= 0 ? read(in, frames, sizeof frames) : -1;
    if (in >= 0) {
        close(in);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    memcpy(address.sun_path, kService, sizeof kService);
    if (length <= 0 || fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    int opened = answerOpening(fd);
    note(opened ? "let in\n" : "closed before its token\n");
    if (!opened || write(fd, frames, (size_t)length) != length) {
        close(fd);
        return 0;
    }
    long replies = 0;
    struct pollfd ready = {.fd = fd, .events = POLLIN};
    char buffer[4096];
    ssize_t got = 0;
    while (poll(&ready, 1, 1000) == 1 && (got = read(fd, buffer, sizeof buffer)) > 0) {
        replies += got;
    }
    close(fd);
    return replies;
}

__attribute__((constructor)) static void injected(void) {
    char line[128];
    snprintf(line, sizeof line, "ran in process %d as uid %d\n", (int)getpid(), (int)getuid());
    note(line);
    const char* frames = getenv("TARN_INJECTED_FRAMES");
    if (frames) {
        snprintf(line, sizeof line, "replies: %ld bytes\n", sendFrames(frames));
        note(line);
    }
}

// The loader takes the library as an audit module only if it names the interface version it speaks.
unsigned int la_version(unsigned int version) {
    return version;
}
