// Leak checks stop a program's threads with ptrace, which the kernel refuses inside a hardened process
// that an account started (its effective group is not the account's), and such a process may not read
// its own environment either (the sanitizers' options in it are lost). There the checks are left out;
// hardened programs that root starts, and all others, keep them and their options.
#if defined(__SANITIZE_ADDRESS__)

#include <sys/auxv.h>
#include <unistd.h>

// Weak: every object library of a program brings a copy, and any one of them will do.
extern "C" __attribute__((weak)) const char* __lsan_default_options() {
    return getauxval(AT_SECURE) != 0 && getuid() != 0 ? "detect_leaks=0" : "";
}

#endif
