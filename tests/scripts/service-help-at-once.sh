#!/usr/bin/env bash
# The loopback service scripts answer --help (and -h) at once: the usage on standard output, exit
# 0, before anything is installed or built. The scripts run with a PATH that holds only what a
# shell script needs to print text, so a script that reached for apt-get, dpkg or cmake first
# would fail here instead of printing its usage.
set -u
source_dir="$1"
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
for tool in bash env sed dirname cat; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done

failed=0
for script in wall-service message-service; do
  for flag in --help -h "--port 9 --help"; do
    # shellcheck disable=SC2086 # the flags are split on purpose
    output=$(PATH="$tools" "$tools/bash" "$source_dir/scripts/$script" $flag 2>&1)
    status=$?
    if [ "$status" -ne 0 ] || ! grep -q "^Usage: scripts/$script" <<<"$output"; then
      echo "scripts/$script $flag: exit $status, no usage first:" >&2
      echo "$output" | head -n 5 >&2
      failed=1
    fi
  done
done
exit "$failed"
