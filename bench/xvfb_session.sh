# Sourced by the bench harness scripts: a private Xvfb and a loopback port nothing listens on.
# The caller's exit trap stops "$xvfb".

# Starts Xvfb with one screen of $1 (e.g. 1920x1200x24), exports DISPLAY and waits until it answers.
start_xvfb() {
  local display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1
}

# Prints a loopback port that was free a moment ago: the outside services are pointed at it.
closed_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
