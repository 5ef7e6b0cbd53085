#!/usr/bin/env bash
# Fails when the shipped sources kill a thread on its own: a thread cut off in the middle can hold
# the heap's, a stream's or the log's lock forever, and the program then hangs at its end, keeping
# the single-instance mutex. The only caller is CServiceThread::Terminate, which the installer
# never calls; stopping a worker waits for it.
set -euo pipefail
src=$1
found=$(grep -rnE '\bTerminateThread[[:space:]]*\(' "$src" | grep -v "^$src/worker/service_thread.cpp:" || true)
if [ -n "$found" ]; then
  echo "threads killed outside CServiceThread::Terminate:"
  echo "$found"
  exit 1
fi
callers=$(grep -rnE '\bTerminateAndWait[[:space:]]*\(' "$src/worker/service_thread.cpp" | grep -vE 'void CServiceThread::TerminateAndWait' || true)
if [ "$(echo "$callers" | grep -c .)" -ne 1 ] ||
   ! awk '/^bool CServiceThread::Terminate\(/,/^}/' "$src/worker/service_thread.cpp" | grep -q 'TerminateAndWait('; then
  echo "the thread is killed outside CServiceThread::Terminate:"
  echo "$callers"
  exit 1
fi
terminate_callers=$(grep -rnE '(->|\.)Terminate[[:space:]]*\(' "$src" || true)
if [ -n "$terminate_callers" ]; then
  echo "the installer calls Terminate:"
  echo "$terminate_callers"
  exit 1
fi
echo "no thread is killed on its own"
