# The steps that whole runs of the install sequence share: sourced in the sandbox after helper-steps.sh,
# by scenarios that run as root and start the driver as an account. They set, before sourcing it:
#   DRIVER          the driver's program in the bundle on the installer volume
#   ACCOUNT         the account that runs it (made with the sandbox's --account)
#   SENTRY_SERVICE  the error-reporting server's program, SENTRY_KEY the public key it accepts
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
# the reports their environment.
serve_app() {
    : > "$OUT/reports"
    "$SENTRY_SERVICE" --port-file /tmp/sentry.port --ca-file "$CA_FILE" --requests "$OUT/reports" \
        > /tmp/sentry.log 2>&1 &
    wait_for_file /tmp/sentry.port
    serve_updates --base-path /tarn-test-dapi "$@"
    printf '{"ApiBaseUrl": "http://127.0.0.1:%s/tarn-test-dapi", "Region": "test", "SentryDsn": "https://%s@127.0.0.1:%s/42"}\n' \
        "$(cat /tmp/update.port)" "$SENTRY_KEY" "$(cat /tmp/sentry.port)" > /Volumes/Lantrel/.settings.json
}

# run_driver [DRIVER OPTION]...: the driver as the account, as a person starts the app, trusting the
# error-reporting server's authority.
run_driver() {
    local status=0
    TARN_EXTRA_CA_FILE=$CA_FILE as_account "$ACCOUNT" "$DRIVER" "$@" > "$OUT/driver" 2> "$OUT/driver-errors" ||
        status=$?
    echo "$status" > "$OUT/status"
}

# The driver's last run came back: it waits for /tmp/quit (run it with --quit /tmp/quit). The reports
# that were due have had their time once COUNT have arrived or five seconds have passed.
quit_driver_after_reports() {
    wait_until 60 has_line "$OUT/driver" returned || true
    wait_until 5 has_lines "$OUT/reports" "$1" || true
    touch /tmp/quit
}

# What the run left: the app's log, the helper's files and whether its job still listens.
keep_results() {
    cp "$APP_LOG" "$OUT/log" 2>/dev/null || true
    ls -A /Library/LaunchDaemons /Library/PrivilegedHelperTools > "$OUT/helper-files"
    if [ -e "$SOCKET" ]; then echo loaded; else echo unloaded; fi > "$OUT/job"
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
    wait_until 20 test ! -e /Library/PrivilegedHelperTools/tarnwick.Corvex
    wait_until 20 test ! -e "$SOCKET"
    wait_until 10 eval '! mountpoint -q /Volumes/Lantrel'
    mount -t tmpfs -o mode=0755 tmpfs /Volumes/Lantrel
    cp -a /var/tmp/volume/. /Volumes/Lantrel/
    find /Volumes/Lantrel -type f -perm -2000 -exec "$HARDEN" {} +
}
