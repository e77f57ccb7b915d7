#pragma once

#include <string>

namespace tarn::test {

// The start of every launchd scenario script: the test service and client as $SERVICE and $CLIENT, the
// service's log, and two helpers. job_file LABEL KEYS writes /Library/LaunchDaemons/LABEL.plist for a
// job whose Mach service is named like its label, with the given XML keys added; wait_for COUNT TEXT
// waits (five seconds at most) until the service's log has COUNT lines with TEXT.
inline const std::string kScenarioPreamble = R"SH(
set -u
SERVICE=$1
CLIENT=$2
LOG=/tmp/test-service.log
job_file() {
    local label=$1
    shift
    cat > "/Library/LaunchDaemons/$label.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Label</key><string>$label</string>
$*
<key>MachServices</key><dict><key>$label</key><true/></dict>
</dict></plist>
PLIST
}
wait_for() {
    for _ in $(seq 50); do
        [ "$(grep -c "$2" "$LOG" 2>/dev/null)" -ge "$1" ] && return 0
        sleep 0.1
    done
    echo "timed out waiting for $2"
    return 1
}
)SH";

}  // namespace tarn::test
