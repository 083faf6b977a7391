#!/usr/bin/env bash
# Loopback network shares for the tests of several workstations: an SSH
# server and a Samba server, both on 127.0.0.1 only, each share mounted
# twice through FUSE (sshfs, smbnetfs) as two workstations mount it. Runs
# the tests that need them, then unmounts and stops the servers.
#   shares.sh <build folder>
#   shares.sh --mount-only    mounts, names the folders, and waits until
#                             it is ended (SIGTERM, Ctrl-C); then unmounts
# Without FUSE on this machine it says so in one line and does nothing.
set -euo pipefail
mount_only=0
if [[ "${1:-}" == --mount-only ]]; then
  mount_only=1
else
  build=$(cd "$1" && pwd)
fi

if [[ ! -c /dev/fuse ]] || ! command -v fusermount3 >/dev/null; then
  echo "Shares across two mounts: skipped, this machine has no FUSE (/dev/fuse, fusermount3)."
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "Shares across two mounts: skipped, the loopback servers need root."
  exit 0
fi
# Mounting needs CAP_SYS_ADMIN (fusermount3 runs as root, but a container may withhold it).
cap=$(awk '/^CapEff:/ {print $2}' /proc/self/status)
if (( (0x${cap:-0} >> 21 & 1) == 0 )); then
  echo "Shares across two mounts: skipped, FUSE mounts are not permitted on this machine (no CAP_SYS_ADMIN)."
  exit 0
fi
for tool in sshfs smbnetfs smbd ssh-keygen; do
  command -v "$tool" >/dev/null || { echo "shares.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[[ -x /usr/sbin/sshd ]] || { echo "shares.sh: /usr/sbin/sshd is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/qxshares.XXXXXX)
sshd_pid=""
smbd_pid=""
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do fusermount3 -u -z "$m" 2>/dev/null || true; done
  [[ -n "$sshd_pid" ]] && kill "$sshd_pid" 2>/dev/null || true
  [[ -n "$smbd_pid" ]] && kill "$smbd_pid" 2>/dev/null || true
  # Only the folders made here; never through a mount still in place.
  if ! grep -q " $work/" /proc/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits (at most 20 s) until a folder answers through its mount.
answers() {
  local i
  for ((i = 0; i < 100; i++)); do
    ls "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "shares.sh: $1 does not answer" >&2
  return 1
}

# --- SSH: a throwaway host key and user key, key login only -------------------------
mkdir -p "$work/ssh" "$work/ssh-server" "$work/ssh1" "$work/ssh2" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/user"
cp "$work/ssh/user.pub" "$work/ssh/authorized_keys"
chmod 600 "$work/ssh/authorized_keys"
ssh_port=$(free_port)
cat >"$work/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $work/ssh/host
AuthorizedKeysFile $work/ssh/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
AllowTcpForwarding no
X11Forwarding no
PidFile $work/ssh/sshd.pid
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log"
sshd_pid=$(cat "$work/ssh/sshd.pid")
# Mounted as a school should mount it (README, "What it does not do"): without
# sshfs's own cache of folders and attributes (kept 20 s by default, so one
# mount did not see the register entry another had just made), without the
# kernel's caches of names and attributes, and reading past the page cache
# (a FUSE file's pages stay as read while another mount changes the file).
for m in ssh1 ssh2; do
  sshfs -o "IdentityFile=$work/ssh/user,IdentitiesOnly=yes,BatchMode=yes,StrictHostKeyChecking=no" \
    -o "UserKnownHostsFile=/dev/null,LogLevel=ERROR,port=$ssh_port" \
    -o "dir_cache=no,direct_io,attr_timeout=0,entry_timeout=0,negative_timeout=0" \
    "root@127.0.0.1:$work/ssh-server" "$work/$m"
  mounts+=("$work/$m")
done

# --- Samba: one share on 127.0.0.1, read through smbnetfs ---------------------------
mkdir -p "$work/smb"/{run,lock,state,cache,private,log,home/.smb} "$work/smb-server" "$work/smb1" "$work/smb2"
samba=1
if command -v ss >/dev/null && ss -ltn | grep -qE '(127\.0\.0\.1|\*|0\.0\.0\.0|\[::\]):445 '; then
  echo "Shares across two mounts: the Samba share is left out, port 445 is taken on this machine."
  samba=0
fi
if ((samba)); then
  cat >"$work/smb/smb.conf" <<EOF
[global]
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server role = standalone server
  map to guest = Bad User
  pid directory = $work/smb/run
  lock directory = $work/smb/lock
  state directory = $work/smb/state
  cache directory = $work/smb/cache
  private dir = $work/smb/private
  ncalrpc dir = $work/smb/run/ncalrpc
  log file = $work/smb/log/%m.log
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[qx]
  path = $work/smb-server
  read only = no
  guest ok = yes
  force user = root
EOF
  smbd -D -s "$work/smb/smb.conf"
  for ((i = 0; i < 100; i++)); do [[ -s "$work/smb/run/smbd.pid" ]] && break; sleep 0.1; done
  smbd_pid=$(cat "$work/smb/run/smbd.pid")
  printf '[global]\n  client min protocol = SMB2\n' >"$work/smb/home/.smb/smb.conf"
  printf 'smb_query_browsers false\nauth "127.0.0.1" "guest" ""\n' >"$work/smb/home/.smb/smbnetfs.conf"
  chmod 600 "$work/smb/home/.smb/"*
  # Past the page cache and without the kernel's caches of names and
  # attributes, as for sshfs (smbnetfs keeps pages of an open file another
  # mount has changed). With negative_timeout=0 or neg_cache=false as well,
  # the first look into the share hung (measured).
  for m in smb1 smb2; do
    HOME="$work/smb/home" smbnetfs "$work/$m" -o "config=$work/smb/home/.smb/smbnetfs.conf" \
      -o "direct_io,attr_timeout=0,entry_timeout=0"
    mounts+=("$work/$m")
    answers "$work/$m/127.0.0.1/qx"
  done
fi
answers "$work/ssh1"
answers "$work/ssh2"

if ((mount_only)); then
  echo "sshfs: server folder $work/ssh-server, mounted at $work/ssh1 and $work/ssh2"
  ((samba)) && echo "smbnetfs: server folder $work/smb-server, mounted at $work/smb1/127.0.0.1/qx and $work/smb2/127.0.0.1/qx"
  echo "Mounted; end this script (kill $$) to unmount."
  trap 'exit 0' TERM INT
  while :; do sleep 1; done
fi

# The start, a conversion, a restore and an interrupted replace through one
# mount, checked in the server's folder: on sshfs (which numbers files by
# name, so two names of one file look apart), and on the Samba share, which
# needs tables closed before they are renamed or removed (SMB refuses both
# on an open file): QX_SAMBA_CHECKS=0 leaves those out.
# The three processes on each share mounted twice (QX_SSHFS_WORKSTATIONS=0,
# QX_SAMBA_WORKSTATIONS=0 leave them out). Each mount's locks stay in its
# own kernel, so the processes judge the share as one without locks
# between workstations, as the start does, and take turns through the
# writer lease: one writes, the others are refused and wait until it has
# ended. The same with one process on the server's own folder (where
# locks work) beside two through a mount: the share counts as one without
# locks, so that one takes turns too. Two workstations take turns, each
# going idle while the other writes. A backup is read back into the data
# folder through smbnetfs, whose file system reports no size. A workstation
# stopped (SIGSTOP) past the stale age inside a batch, inside the
# assignment, between the assignment's two tables, in a restore at its
# first rename and in a reorganisation after the index was erased loses the
# data folder to the other mount and, continued, writes nothing more. A
# workstation that starts while the other one's start packs the tables
# (and one that opens the pupils table during a reorganisation or a
# restore) writes, once it holds the lease, into the tables as they are
# now: every write it was told of is there.
# The two shares run side by side, each in a process of its own.
sshfs_share="sshfs=$work/ssh-server:$work/ssh1:$work/ssh2"
smb_share="smbnetfs=$work/smb-server:$work/smb1/127.0.0.1/qx:$work/smb2/127.0.0.1/qx"
what="sshfs and Samba mounted"
first=""
if [[ "${QX_SSHFS_WORKSTATIONS:-1}" == 1 ]]; then
  first="$sshfs_share"
  what="sshfs mounted twice"
fi
server_shares="sshfs=$work/ssh-server:$work/ssh1"
what="$what, the start, a conversion and a restore on sshfs"
if ((samba)) && [[ "${QX_SAMBA_CHECKS:-1}" == 1 ]]; then
  server_shares="$server_shares;smbnetfs=$work/smb-server:$work/smb1/127.0.0.1/qx"
  what="$what and smbnetfs"
fi
export QX_TEST_SERVER_SHARES="$server_shares"
second=""
if ((samba)) && [[ "${QX_SAMBA_WORKSTATIONS:-1}" == 1 ]]; then
  second="$smb_share"
  what="$what, smbnetfs mounted twice"
fi
echo "Shares across two mounts on 127.0.0.1: $what"
tests="$build/tests/multiuser/multiuser_tests"
across='Workstations.ThreeProcessesAcrossTwoMountsOfOneShare:Workstations.OneProcessOnTheServersOwnFolderAndTwoThroughAMount'
turns='TakingTurns.AcrossTwoMountsOfOneShare'
stopped='StoppedHolder.PausedOnOneMountTheOtherWritesAndItWritesNothingMore'
replaces='Replaces.AWorkstationThatOpenedTheTableDuringAReplaceWritesIntoTheTableAsItIsNow:Replaces.AReplaceStoppedOnOneMountWritesNothingMoreWhileTheOtherWrites'
status=0
side=""
if [[ -n "$second" ]]; then
  QX_TEST_SHARE_MOUNTS="$second" "$tests" --gtest_filter="$across:$turns:$stopped:$replaces" >"$work/smbnetfs.log" 2>&1 &
  side=$!
fi
QX_TEST_SHARE_MOUNTS="$first" "$tests" --gtest_filter="$across:$turns:$stopped:$replaces:ServerShare.*:ServerShareRestore.*" || status=1
if [[ -n "$side" ]]; then
  wait "$side" || status=1
  cat "$work/smbnetfs.log"
fi
exit "$status"
