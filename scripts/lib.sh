# Shared shell helpers of the build and test scripts: logging, retries and the apt lock.

qor_say() { printf '[qor] %s\n' "$*" >&2; }
qor_die() { printf '[qor] error: %s\n' "$*" >&2; exit 1; }

# Runs "$@" up to five times, five seconds apart; apt's lists lock may be held by another apt.
qor_retry() {
  local attempt
  for attempt in 1 2 3 4 5; do
    "$@" && return 0
    qor_say "attempt $attempt of '$*' failed; retrying"
    sleep 5
  done
  return 1
}

qor_apt_update() { qor_retry apt-get update -q >/dev/null; }
