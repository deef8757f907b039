# Shell helpers for the checks that run Windows programs on a private X
# screen (sourced, not run). x_start starts Xvfb at 1024x768, 24 bits (Wine
# shows 16-bit X screens wrongly) and exports DISPLAY; x_stop ends Wine's
# server and the X server. WINEPREFIX must name a prefix whose server is not
# running, as Wine's desktop process has to start on this screen.
# x_start SIZE (e.g. 1600x1200) takes another screen size.

# Xvfb picks a free display number itself and writes it to fd 3, so a
# number another server (or a stale lock) holds is never tried.
x_start() { # [SIZE]
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>display_number >xvfb.log 2>&1 &
  x_server=$!
  for _ in $(seq 100); do
    [ -s display_number ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 display_number)"
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
}

x_stop() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  if [ -n "${x_server:-}" ]; then
    kill "$x_server" 2>/dev/null || true
    wait "$x_server" 2>/dev/null || true
  fi
}

# Waits (bounded) for a visible window of that title (the player adds " - "
# and the name of the file it plays) while process $2 runs;
# prints its id.
x_find_window() { # TITLE PID
  local id
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$1( - .*)?\$" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
