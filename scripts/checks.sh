# The tally of the package tests, sourced by them: `check WHAT COMMAND...` runs COMMAND and
# counts it as passed or failed, `fail WHAT` counts a failure found otherwise.
failures=0
passes=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passes=$((passes + 1))
  else
    fail "$what"
  fi
}
