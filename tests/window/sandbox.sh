# Sourced by the window tests: a fresh HOME and XDG folders in "$work" (removed on exit), so GTK,
# D-Bus, Mesa and WebKit write their caches and storage there, and no session bus or Wayland
# display of the caller leaks in.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
# Without a session bus, dconf would try to start one for every settings write (the chooser's).
export GSETTINGS_BACKEND=memory
# The scripts run under xvfb-run, a shell script that passes no bash function on: they source
# await_line from here.
RK_AWAIT_SH=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/await.sh
export RK_AWAIT_SH
