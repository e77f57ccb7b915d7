# The steps that whole runs of the install sequence share: sourced in the sandbox after helper-steps.sh,
# by scenarios that run as root and start the driver as an account. They set, before sourcing it:
#   DRIVER          the driver's program in the bundle on the installer volume
#   ACCOUNT         the account that runs it (made with the sandbox's --account)
#   SENTRY_SERVICE  the error-reporting server's program, SENTRY_KEY the public key it accepts
#   TEAM_SERVER, OTHER_TEAM_SERVER  the transport's test servers of the build's team (TEAM) and another
# The driver's lines go to $OUT/driver, its standard error to $OUT/driver-errors, its exit status to
# $OUT/status; every report that reaches the server is a line of $OUT/reports.
APP_LOG=/Users/$ACCOUNT/Library/Logs/Lantrel.log
CA_FILE=/tmp/sentry-ca.pem
SOCKET=/var/run/xpc/tarnwick.Corvex

# wait_until SECONDS COMMAND [ARG...]: until the command succeeds, at most that long.
wait_until() {
    local tries=$(($1 * 20))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.05
    done
    echo "timed out waiting for: $*" >&2
    return 1
}

# has_line FILE LINE: whether the file holds the line, whole.
has_line() {
    grep -qxF -- "$2" "$1" 2>/dev/null
}

# has_lines FILE COUNT: whether the file holds at least that many lines.
has_lines() {
    [ "$(cat "$1" 2>/dev/null | wc -l)" -ge "$2" ]
}

# serve_app [UPDATE-SERVICE OPTION VALUE]...: the error-reporting server and the update service on loopback,
# and the installer volume's settings naming both. The base URL's path holds "tarn-test-dapi", which gives
# the reports their environment. UPDATES is the update service's process.
serve_app() {
    : > "$OUT/reports"
    "$SENTRY_SERVICE" --port-file /tmp/sentry.port --ca-file "$CA_FILE" --requests "$OUT/reports" \
        > /tmp/sentry.log 2>&1 &
    wait_for_file /tmp/sentry.port
    serve_app_updates "$@"
}

# serve_app_updates [UPDATE-SERVICE OPTION VALUE]...: the update service (again, with these options, in
# place of the one that ran) and the settings naming it.
serve_app_updates() {
    if [ -n "${UPDATES:-}" ]; then
        kill "$UPDATES"
        wait "$UPDATES" 2> /dev/null || true
        rm -f /tmp/update.port
    fi
    serve_updates --base-path /tarn-test-dapi "$@"
    UPDATES=$!
    sha256sum /tmp/served.pkg | cut -d' ' -f1 > "$OUT/digest"
    printf '{"ApiBaseUrl": "http://127.0.0.1:%s/tarn-test-dapi", "Region": "test", "SentryDsn": "https://%s@127.0.0.1:%s/42"}\n' \
        "$(cat /tmp/update.port)" "$SENTRY_KEY" "$(cat /tmp/sentry.port)" > /Volumes/Lantrel/.settings.json
}

# helper_in_place PROGRAM [ARGUMENT...]: another program in place of the blessed helper before its job
# first starts: installed hardened where the blessing put the helper, and its job loaded again to start it
# with these arguments.
helper_in_place() {
    launchctl unload "$JOB"
    "$HARDEN" --install "$1" "$TOOL"
    shift
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
        printf '<key>Label</key><string>tarnwick.Corvex</string>\n'
        printf '<key>MachServices</key><dict><key>tarnwick.Corvex</key><true/></dict>\n'
        printf '<key>ProgramArguments</key><array><string>%s</string>' "$TOOL"
        printf '<string>%s</string>' "$@"
        printf '</array>\n</dict>\n</plist>\n'
    } > "$JOB"
    launchctl load "$JOB"
}

# run_driver [DRIVER OPTION]...: the driver as the account, as a person starts the app, trusting the
# error-reporting server's authority.
run_driver() {
    local status=0
    TARN_EXTRA_CA_FILE=$CA_FILE as_account "$ACCOUNT" "$DRIVER" "$@" > "$OUT/driver" 2> "$OUT/driver-errors" ||
        status=$?
    echo "$status" > "$OUT/status"
}

# start_driver [DRIVER OPTION]...: run_driver in the background (DRIVER_PID), waiting for /tmp/quit once
# its last run has come back.
start_driver() {
    run_driver --quit /tmp/quit "$@" &
    DRIVER_PID=$!
}

# finish_driver COUNT: once the driver's last run has come back and COUNT reports have arrived (or five
# seconds have passed, so that reports that were due have had their time), the driver quits; then what the
# run left is kept.
finish_driver() {
    wait_until 60 has_line "$OUT/driver" returned || true
    wait_until 5 has_lines "$OUT/reports" "$1" || true
    touch /tmp/quit
    wait "$DRIVER_PID" || true
    keep_results
}

# settle: what a successful run leaves running has ended: the detach, two seconds after the driver, and
# the helper's removal of itself.
settle() {
    wait_until 10 eval '! mountpoint -q /Volumes/Lantrel' || true
    wait_until 20 test ! -e "$TOOL" || true
    wait_until 20 test ! -e "$SOCKET" || true
}

# What the run left: the app's log, the helper's files, whether its job still listens and whether the
# helper ever started, whether the installer volume is still there, and what was installed.
keep_results() {
    cp "$APP_LOG" "$OUT/log" 2> /dev/null || true
    ls -A /Library/LaunchDaemons /Library/PrivilegedHelperTools > "$OUT/helper-files"
    if [ -e "$SOCKET" ]; then echo loaded; else echo unloaded; fi > "$OUT/job"
    if [ -e "$ROOT_LOG" ]; then echo started; else echo "never started"; fi > "$OUT/helper"
    if mountpoint -q /Volumes/Lantrel; then echo mounted; else echo detached; fi > "$OUT/volume"
    cat "/Applications/Tarnwick Brennock.app/Contents/MacOS/Brennock" > "$OUT/installed" 2> /dev/null || true
}

# A second run in the same sandbox needs what the first one's detach took: keep_volume keeps a copy of
# the installer volume's files, and settle_and_restore_volume waits for what a successful run leaves
# running (the helper's removal, the detach) to end, then mounts the volume again with that copy, its
# signed programs hardened as the sandbox installs them.
keep_volume() {
    rm -rf /var/tmp/volume
    cp -a /Volumes/Lantrel /var/tmp/volume
}

settle_and_restore_volume() {
    settle
    mount -t tmpfs -o mode=0755 tmpfs /Volumes/Lantrel
    cp -a /var/tmp/volume/. /Volumes/Lantrel/
    find /Volumes/Lantrel -type f -perm -2000 -exec "$HARDEN" {} +
}
