#!/usr/bin/env bash
# Writes a help2man include file whose COMMANDS section holds the --help of every
# hostdeck-cli subcommand, so that the man page lists every command's options.
# usage: cli_man_commands.sh HOSTDECK_CLI OUTPUT
set -euo pipefail
cli="$1"
out="$2"
# roff: a backslash is \e; a line starting with . or ' is taken as a request.
escape() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
{
  echo "[COMMANDS]"
  for command in decode send "script run" speak probe play board monitor; do
    echo ".SS \"hostdeck-cli $command\""
    echo ".nf"
    # shellcheck disable=SC2086 # "script run" is two words
    "$cli" $command --help | escape
    echo ".fi"
  done
} >"$out"
