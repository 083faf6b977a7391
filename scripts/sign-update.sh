#!/usr/bin/env bash
# Signs an update folder for the update server.
#
#   scripts/sign-update.sh genkey <private-key.pem>
#       makes a new Ed25519 key pair and prints the public key for
#       QXStart.ini ([Setup] UpdateSchluessel=...).
#   scripts/sign-update.sh pubkey <private-key.pem>
#       prints that public key again.
#   scripts/sign-update.sh sign <update-folder> <private-key.pem>
#       writes "filelist.inf" (CR LF): the "name;size" line of every file of
#       the folder (or the entry lines of an existing filelist.inf, with the
#       sizes measured again), then one "SHA256 (name) = hex" line per
#       listed file and one for "version.inf"; then "filelist.inf.sig", the
#       Ed25519 signature over the exact bytes of filelist.inf.
#
# The folder must hold "version.inf". File names must be plain names.
set -euo pipefail

die() { echo "sign-update: $*" >&2; exit 1; }

pubkey() {
  openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
}

case "${1:-}" in
  genkey)
    [[ $# -eq 2 ]] || die "usage: $0 genkey <private-key.pem>"
    [[ -e "$2" ]] && die "$2 exists; not overwritten"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    pubkey "$2"
    ;;
  pubkey)
    [[ $# -eq 2 ]] || die "usage: $0 pubkey <private-key.pem>"
    pubkey "$2"
    ;;
  sign)
    [[ $# -eq 3 ]] || die "usage: $0 sign <update-folder> <private-key.pem>"
    dir=$2
    key=$3
    [[ -d "$dir" ]] || die "no folder $dir"
    [[ -f "$dir/version.inf" ]] || die "no version.inf in $dir"
    names=()
    if [[ -f "$dir/filelist.inf" ]]; then
      # Entry lines: exactly one ";"; the name before it, trimmed.
      while IFS= read -r line || [[ -n "$line" ]]; do
        line=${line%$'\r'}
        [[ "$line" == *";"* && "$line" != *";"*";"* ]] || continue
        name=${line%%;*}
        name="${name#"${name%%[! ]*}"}"
        name="${name%"${name##*[! ]}"}"
        names+=("$name")
      done < "$dir/filelist.inf"
    else
      while IFS= read -r -d '' f; do
        names+=("${f##*/}")
      done < <(find "$dir" -maxdepth 1 -type f ! -name version.inf ! -name filelist.inf \
                 ! -name filelist.inf.sig ! -name CheckUpdate.inf -print0 | sort -z)
    fi
    tmp=$(mktemp "$dir/.filelist.XXXXXX")
    trap 'rm -f "$tmp"' EXIT
    for n in "${names[@]}"; do
      [[ -n "$n" && "$n" != "." && "$n" != ".." && "$n" != */* && "$n" != *\\* && "$n" != *:* ]] ||
        die "not a plain file name: '$n'"
      [[ -f "$dir/$n" ]] || die "listed file missing: $n"
      printf '%s;%s\r\n' "$n" "$(stat -c %s "$dir/$n")" >> "$tmp"
    done
    for n in "${names[@]}" version.inf; do
      printf 'SHA256 (%s) = %s\r\n' "$n" "$(sha256sum "$dir/$n" | cut -d' ' -f1)" >> "$tmp"
    done
    chmod 644 "$tmp"
    mv "$tmp" "$dir/filelist.inf"
    trap - EXIT
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$dir/filelist.inf" -out "$dir/filelist.inf.sig"
    echo "signed ${#names[@]} files in $dir; public key: $(pubkey "$key")"
    ;;
  *)
    die "usage: $0 genkey <key.pem> | pubkey <key.pem> | sign <update-folder> <key.pem>"
    ;;
esac
