# Sourced by the test scripts that start a program in the background and wait for its output.
#   await_line FILE PATTERN PID [SECONDS]
# Waits up to SECONDS (60) for a line matching the grep pattern PATTERN in FILE, which the
# program PID writes. Returns 0 once there is one; otherwise says why (the program ended first, or
# the time ran out) and returns 1.
await_line() {
  local file=$1 pattern=$2 pid=$3 seconds=${4:-60} i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      # It may have written the line just before it ended.
      grep -q -- "$pattern" "$file" 2>/dev/null && return 0
      echo "the program ended before a line like: $pattern"
      return 1
    fi
    sleep 0.1
  done
  echo "no line like '$pattern' within $seconds s"
  return 1
}
