#!/bin/sh
# A program for the process runner's tests; the first argument picks what it does.
case "$1" in
  crlf) printf 'a\r\nb\n' ;;
  unfinished) printf 'one\ntwo' ;;
  both) printf 'out line\n'; printf 'err line\n' >&2 ;;
  empty-lines) printf '\n\r\n x \n' ;;
  invalid) printf 'ok\377\303(end\n' ;;
  flood-out) yes x | head -n "$2" ;;
  flood-utf8) yes 'é' | head -n "$2" ;;
  flood-err) yes e | head -n "$2" >&2 ;;
  long-line) head -c "$2" /dev/zero | tr '\0' L; printf '\nafter\n' ;;
  env) printf 'PATH=%s\n' "$PATH"; printf 'SSL_CERT_FILE=%s\n' "${SSL_CERT_FILE-<unset>}" ;;
  exit) exit "$2" ;;
  # A background process keeps standard output open after this one exits.
  grandchild) sleep "$2" & printf 'parent done\n' ;;
  # Waits for a cancel; its child would outlive it unless the whole group is signalled.
  group) sleep 60 & echo "$!" > "$2"; printf 'ready\n'; wait ;;
  *) echo "unknown mode $1" >&2; exit 2 ;;
esac
