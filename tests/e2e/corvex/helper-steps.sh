# The steps that whole runs of the helper in the sandbox share: the scenarios of the helper's tests and the
# demo source this file inside the sandbox. They set, before sourcing it:
#   HELPER          the built helper            SECTION         the embedded-section program
#   UPDATE_SERVICE  the update-service program  OUT             a folder of results (fixtures write there)
#   HARDEN          the tool that installs signed programs hardened
set -u
# Written by the helper from a shell ("--install", "uninstall") and by the job launchd starts.
USER_LOG=$HOME/Library/Logs/LantrelHelper.log
ROOT_LOG=/var/root/Library/Logs/LantrelHelper.log
TOOL=/Library/PrivilegedHelperTools/tarnwick.Corvex
JOB=/Library/LaunchDaemons/tarnwick.Corvex.plist

# What the app's blessing does: the tool out of the bundle, the job file from the launchd list the tool
# carries, and the job loaded. BLESS_FROM names another helper file to bless.
bless() {
    "$HARDEN" --install "${BLESS_FROM:-$HELPER}" "$TOOL"
    "$SECTION" "$TOOL" __launchd_plist > "$JOB"
    launchctl load "$JOB"
}

# app_bundle FOLDER [KIND]: a copy at FOLDER (NAME.app) of one of the test apps that ask for a bless, laid
# out as the app is with the helper inside ("Contents/MacOS/Lantrel bless LABEL" asks): KIND team (the
# default), other-team or unsigned. BUNDLE_HELPER names another helper file to put in its place; set empty,
# the copy has none.
app_bundle() {
    local bundle=$1 helper=${BUNDLE_HELPER-$HELPER}
    local bundled=$bundle/Contents/Library/LaunchServices/tarnwick.Corvex
    mkdir -p "$(dirname "$bundle")"
    cp -a "$BLESS_APPS/${2:-team}.app" "$bundle"
    if [ -z "$helper" ]; then
        rm "$bundled"
    elif [ "$helper" != "$HELPER" ]; then
        "$HARDEN" --install "$helper" "$bundled"
    fi
}

# sign_as TEAM IDENTIFIER FILE: signs the program at FILE as IDENTIFIER with the build's identity of TEAM.
sign_as() {
    "$CODESIGN" --sign "$SIGNING/team-$1.key" --certificate "$SIGNING/team-$1.pem" \
        --chain "$SIGNING/intermediate.pem" --identifier "$2" "$3"
}

# installed: what a bless leaves, the helper tool, its job file and the job's socket, one a line, each
# named when it is there.
installed() {
    local path
    for path in "$TOOL" "$JOB" /var/run/xpc/tarnwick.Corvex; do
        [ ! -e "$path" ] || echo "$path"
    done
}

# signed_by_other_team FILE: a copy of the program at FILE signed as the same identifier by the second
# team of the build; prints the copy's path.
signed_by_other_team() {
    local copy
    copy=$(mktemp)
    cp "$1" "$copy"
    sign_as "$OTHER_TEAM" "$(basename "$1")" "$copy"
    echo "$copy"
}

# as_account NAME COMMAND [ARG...]: runs the command as an account the sandbox made (--account NAME), as
# the sandbox runs the command of --user: no capability left, no no_new_privs set.
as_account() {
    local name=$1
    shift
    HOME=/Users/$name USER=$name LOGNAME=$name setpriv --reuid="$name" --regid="$name" --init-groups -- "$@"
}

# make_package FILE: a product package, a tar archive that installs "/Applications/Tarnwick Brennock.app".
make_package() {
    local root
    root=$(mktemp -d)
    mkdir -p "$root/Applications/Tarnwick Brennock.app/Contents/MacOS"
    echo "Tarnwick Brennock 4.2" > "$root/Applications/Tarnwick Brennock.app/Contents/MacOS/Brennock"
    tar -cf "$1" -C "$root" Applications
    rm -rf "$root"
}

# package_at FILE: a product package at FILE, its folder made when missing, and its SHA-256 digest in
# DIGEST.
package_at() {
    mkdir -p "$(dirname "$1")"
    make_package "$1"
    DIGEST=$(sha256sum "$1" | cut -d' ' -f1)
}

# serve_updates [OPTION VALUE]...: the update service on loopback, serving /tmp/served.pkg (made when
# missing), and the installer volume's settings file naming it.
serve_updates() {
    [ -e /tmp/served.pkg ] || make_package /tmp/served.pkg
    "$UPDATE_SERVICE" --package /tmp/served.pkg --port-file /tmp/update.port "$@" > /tmp/update.log 2>&1 &
    wait_for_file /tmp/update.port
    printf '{"ApiBaseUrl": "http://127.0.0.1:%s", "Region": "test"}\n' "$(cat /tmp/update.port)" \
        > /Volumes/Lantrel/.settings.json
}

# The installer stand-in stays, behind a recorder that notes each run's arguments, one a line, in
# $OUT/installer-arguments.
record_installer() {
    mv /usr/sbin/installer /usr/sbin/installer.standin
    fake_installer 'printf "%s\n" "$@" > "$OUT/installer-arguments"; exec /usr/sbin/installer.standin "$@"'
}

# fake_installer BODY: a bash fixture in place of /usr/sbin/installer; OUT is known to it.
fake_installer() {
    printf '#!/bin/bash\nOUT=%q\n%s\n' "$OUT" "$1" > /usr/sbin/installer
    chmod 0755 /usr/sbin/installer
}

# wait_for_file FILE [SECONDS]: until the file is there and not empty (five seconds unless told).
wait_for_file() {
    local tries=$(( ${2:-5} * 20 ))
    for _ in $(seq "$tries"); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    echo "timed out waiting for $1" >&2
    return 1
}

# The folders of the helper's private package copies that are still there, one a line.
copies_left() {
    ls -d /tmp/tarnwick.Corvex.install.* 2>/dev/null || true
}
