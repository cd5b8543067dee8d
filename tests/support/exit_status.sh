#!/bin/sh
# exit_status.sh COMMAND [ARG...]
#
# Runs the command and prints "exit status N" after its output (N is its exit status; a
# shell gives 128 + the signal's number when a signal ended it), then exits with N. A
# PASS_REGULAR_EXPRESSION makes ctest ignore the exit status (only a signal still fails
# the test), and WILL_FAIL takes any failing one: a test that matches the output ends its
# expression with "exit status 0\n$" (or the status it wants), so an error status after
# the right output fails it.
"$@"
status=$?
echo "exit status $status"
exit "$status"
