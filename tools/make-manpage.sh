#!/bin/sh
# Writes the manual page of the installed program from its own help texts, so that the
# page lists every command and option the program has: make-manpage.sh SETUP OUT
set -eu
out=$2
name=varek-setup
# Started under the installed name, the program's texts use that name.
link=$(mktemp -d)
trap 'rm -rf "$link"' EXIT
ln -s "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "$link/$name"
setup=$link/$name
# roff: a backslash, a leading dot or quote, and hyphens written for the terminal.
esc() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
{
  printf '.TH VAREK\\-SETUP 1 "" "Varek setup 3.21.00" "User Commands"\n'
  printf '.SH NAME\n%s \\- put the Varek boot manager on a hard disk and take it off again\n' "$name"
  printf '.SH SYNOPSIS\n.B %s\n[\\fIOPTIONS\\fR] [\\fICOMMAND\\fR [\\fICOMMAND OPTIONS\\fR] ...]\n' "$name"
  printf '.SH DESCRIPTION\n'
  printf '%s puts the Varek boot manager onto the first track of a PC hard disk (an image\n' "$name"
  printf 'file or a block device) and takes it off again, keeping copies of what it overwrote.\n'
  printf 'Without a command it starts its text user interface, which needs a terminal. With a\n'
  printf 'command it does one task for scripts: results go to standard output, messages and\n'
  printf 'questions to standard error.\n'
  printf '.SH OPTIONS AND FILES\n.nf\n'
  "$setup" --help | esc
  printf '.fi\n.SH COMMANDS\n'
  "$setup" --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' | while read -r c; do
    printf '.SS %s\n.nf\n' "$c"
    "$setup" "$c" --help | esc
    "$setup" "$c" --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p' | while read -r s; do
      printf '\n'
      "$setup" "$c" "$s" --help | esc
    done
    printf '.fi\n'
  done
  printf '.SH EXIT STATUS\n0 success, 1 a reported failure, 2 a usage error; 128 when the user asks to\n'
  printf 'start Varek from the boot diskette.\n'
  printf '.SH COPYRIGHT\nCopyright (c) 2026 the Varek setup developers. MIT License.\n'
} > "$out.tmp"
mv "$out.tmp" "$out"
