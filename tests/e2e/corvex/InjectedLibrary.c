// What an account would inject into a signed program to borrow its identity, as a preloaded library
// (LD_PRELOAD) or as a loader audit module (LD_AUDIT): as soon as it is loaded it writes its mark, then
// sends the request frames in the file $TARN_INJECTED_FRAMES to the helper's service, as the program it
// sits in, and notes how many bytes of replies came back within a second.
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
    if (length <= 0 || fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
        write(fd, frames, (size_t)length) != length) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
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
