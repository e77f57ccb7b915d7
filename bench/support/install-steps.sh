# What the installation benchmarks share, sourced in the sandbox after helper-steps.sh (SIZE_MIB is set):
# the large package they serve and the shell tools' installation, the peer of each.

# large_package: a package of SIZE_MIB MiB of random bytes at /tmp/served.pkg, where serve_updates looks.
large_package() {
    local payload
    payload=$(mktemp -d)
    mkdir -p "$payload/Applications/Tarnwick Brennock.app/Contents/Resources"
    head -c "$((SIZE_MIB * 1048576))" /dev/urandom > "$payload/Applications/Tarnwick Brennock.app/Contents/Resources/payload"
    tar -cf /tmp/served.pkg -C "$payload" Applications
    rm -rf "$payload"
}

# clean [PATH]...: removes what an earlier run made (and the paths given), and writes out what is cached.
clean() {
    rm -rf /Applications "$HOME/Library/Caches/TarnwickDesktop" /tmp/shell-download /tmp/user-* "$@"
    sync
}

# shell_install: the steps of an installation with shell tools against the running update service: curl
# to a file (with the response headers), sha256sum against the checksum header, mv into the caches folder,
# sha256sum again, the installer.
shell_install() {
    local url="http://127.0.0.1:$(cat /tmp/update.port)/TarnwickDesktop.pkg"
    local cache=$HOME/Library/Caches/TarnwickDesktop
    mkdir -p /tmp/shell-download
    curl -sS -D /tmp/shell-download/headers -o /tmp/shell-download/TarnwickDesktop.pkg "$url"
    local expected
    expected=$(tr -d '\r' < /tmp/shell-download/headers | sed -n 's/^x-amz-meta-checksum: //p')
    [ "$(sha256sum /tmp/shell-download/TarnwickDesktop.pkg | cut -d' ' -f1)" = "$expected" ]
    mkdir -p "$cache"
    mv /tmp/shell-download/TarnwickDesktop.pkg "$cache/TarnwickDesktop.pkg"
    [ "$(sha256sum "$cache/TarnwickDesktop.pkg" | cut -d' ' -f1)" = "$expected" ]
    /usr/sbin/installer -pkg "$cache/TarnwickDesktop.pkg" -target / > /dev/null
}

# time_run SIDE COMMAND [ARG...]: runs the command, its standard output thrown away, and prints
# "SIDE NANOSECONDS".
time_run() {
    local side=$1 start
    shift
    start=$(date +%s%N)
    "$@" > /dev/null
    echo "$side $(( $(date +%s%N) - start ))"
}
