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
  printf '.SH EXIT STATUS\n.TP\n0\nsuccess\n.TP\n1\na reported failure\n.TP\n2\na usage error\n'
  printf '.TP\n128\nthe user asked to start Varek from the boot diskette\n'
  printf '.TP\n130, 143\nlong work (a format, a move) was stopped at a safe point by SIGINT or SIGTERM\n'
  printf '.SH ENVIRONMENT\n.TP\n.B XDG_STATE_HOME\n'
  printf 'The state directory of a user other than root is \\fI$XDG_STATE_HOME/%s\\fR (an\n' "$name"
  printf 'absolute path); without it \\fI$HOME/.local/state/%s\\fR.\n' "$name"
  printf '.TP\n.B HOME\nUsed for the state directory when XDG_STATE_HOME is not set.\n'
  printf '.SH FILES\n.TP\n.I lib/%s/\n' "$name"
  printf 'The program directory under the installation prefix: the program, the message\n'
  printf 'catalogues, fonts, fonts.ini, fsc.ini, the variant archives (*.arh), manual.arh,\n'
  printf 'launcher.com and the settings that ship (setup.ini). Its file "installed" tells the\n'
  printf 'program that it is an installed copy.\n'
  printf '.TP\n.I /var/lib/%s/\n' "$name"
  printf 'The state directory of root; for other users see ENVIRONMENT. An installed copy keeps\n'
  printf 'every file it changes here and reads the rest from the program directory. It is made\n'
  printf 'by the first run that writes something; a command that only shows needs none.\n'
  printf '.PP\nIn the state directory (or the program directory of a copy that is not installed):\n'
  printf '.TP\n.I setup.ini\nthe settings; \\fIsetup.upd\\fR is merged into it.\n'
  printf '.TP\n.I demo.img\nthe demo disk, made when no \\-\\-disk is given.\n'
  printf '.TP\n.I tracks.rrl, hdftNN.bin, hdftNN.sum\n'
  printf 'the table of saved tracks, the copies of the tracks an installation overwrote and their\n'
  printf 'check data; \\fIhdoldNN.bin\\fR keeps a copy that belonged to an earlier state of a disk.\n'
  printf '.TP\n.I backups.321, backups.321.sum\nthe settings backups and their check data.\n'
  printf '.TP\n.I ptundo\\-*.dat\nthe saves that \\fB%s undo\\fR takes back.\n' "$name"
  printf '.TP\n.I move.jnl\nthe journal of a partition move, finished by the next start.\n'
  printf '.TP\n.I setup.lck, ptundo.lck\nthe locks that let two runs take turns.\n'
  printf '.SH SEE ALSO\n.BR sfdisk (8),\n.BR fdisk (8),\n.BR mkfs.fat (8),\n.BR fsck.fat (8),\n'
  printf '.BR mtools (1),\n.BR losetup (8)\n'
  printf '.SH COPYRIGHT\nCopyright (c) 2026 the Varek setup developers. MIT License.\n'
} > "$out.tmp"
mv "$out.tmp" "$out"
