#!/bin/sh
# run_on_display.sh TEST_BINARY GTEST_FILTER
#
# Runs window tests on a real X server with a window manager, which the offscreen platform
# cannot stand in for: the frames the window manager draws around windows, where it puts
# them and which window it takes as a window's owner. Ends with 77 (skipped) on a machine
# without Xvfb or openbox.
set -u
binary=$1
filter=$2
for tool in xvfb-run Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed: the tests on a real display are skipped"
        exit 77
    fi
done

# The window manager and the tests keep their settings in a folder of their own.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
XDG_RUNTIME_DIR=$home/runtime \
xvfb-run -a -s '-screen 0 1920x1080x24' sh -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    # The tests need frames, so they start only once the window manager runs the screen.
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "the window manager did not start"
            kill $wm 2>/dev/null
            exit 1
        fi
        sleep 0.1
    done
    QT_QPA_PLATFORM=xcb KOLVARINA_REAL_DISPLAY=1 "$1" --gtest_filter="$2"
    status=$?
    kill $wm 2>/dev/null
    wait $wm 2>/dev/null
    exit $status
' sh "$binary" "$filter"
