#!/usr/bin/env bash
# A private print scheduler for the printing tests: Debian's cupsd with its
# own configuration, spool, state and log folders under a temporary folder,
# listening only on a loopback port and reached through CUPS_SERVER. The
# machine's own printers and settings stay untouched. Runs the tests that
# need it, stops cupsd by its process id, then runs the tests of a stopped
# print service against the same address.
#   printers.sh <build folder>
#   printers.sh --serve-only   starts cupsd, names CUPS_SERVER and waits
#                              until it is ended (SIGTERM, Ctrl-C)
set -euo pipefail
serve_only=0
if [[ "${1:-}" == --serve-only ]]; then
  serve_only=1
else
  build=$(cd "$1" && pwd)
fi
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh" --tests
for tool in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/sbin/cupsreject /usr/sbin/cupsdisable lpstat; do
  command -v "$tool" >/dev/null || { echo "printers.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -r "$ppd" ]] || { echo "printers.sh: $ppd is missing (printer-driver-cups-pdf)" >&2; exit 1; }

work=$(mktemp -d /tmp/qxcups.XXXXXX)
# The filters run as the scheduler's user (lp): it must reach the spool.
chmod 755 "$work"
cupsd_pid=""
cleanup() {
  if [[ -n "$cupsd_pid" ]]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work"/{etc/ppd,etc/ssl,spool/tmp,cache,state,log,out,ppd}
cat >"$work/etc/cups-files.conf" <<EOF
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
Printcap $work/state/printcap
User lp
Group lp
SystemGroup root
FileDevice Yes
EOF
# No authentication, no sharing, no discovery: only this machine asks.
cat >"$work/etc/cupsd.conf" <<EOF
LogLevel info
Listen 127.0.0.1:$port
ServerName 127.0.0.1
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
PreserveJobFiles Yes
PreserveJobHistory Yes
MaxJobs 0
ErrorPolicy abort-job
<Location />
  Order deny,allow
  Deny from all
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Deny from all
    Allow from 127.0.0.1
  </Limit>
</Policy>
EOF
# The plain queue's driver and one with an inkjet's unprintable border:
# 6.35 mm left and right, 4.2 mm at the top, 12.7 mm at the bottom of A4.
cp "$ppd" "$work/ppd/plain.ppd"
sed -e 's|^\*ImageableArea A4/A4: .*|*ImageableArea A4/A4: "18 36 577 830"|' "$ppd" >"$work/ppd/border.ppd"
grep -q '^\*ImageableArea A4/A4: "18 36 577 830"' "$work/ppd/border.ppd" ||
  { echo "printers.sh: the A4 page of $ppd has no ImageableArea line to change" >&2; exit 1; }
# Printers that hand on the PDF they would print (the queue's file holds
# it): one whose paper is A5 unless a job names another, and two that have
# no other paper than A5 or Letter.
paper() {  # <paper> [only]
  sed -E -e "s/^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension): A4/*Default\1: $1/" \
    -e '/^\*PCFileName:/a *cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"' "$ppd" |
    if [[ "${2:-}" == only ]]; then
      sed -E -e "/^\*(PageSize|PageRegion|ImageableArea|PaperDimension) $1\//b" \
        -e '/^\*(PageSize|PageRegion|ImageableArea|PaperDimension) /d' -e '/^\*CustomPageSize/,/^\*End/d' \
        -e '/^\*(ParamCustomPageSize|VariablePaperSize|MaxMediaWidth|MaxMediaHeight)/d' \
        -e '/^\*NonUIOrderDependency: .*CustomPageSize/d'
    else
      cat
    fi
}
paper A5 >"$work/ppd/a5.ppd"
paper A5 only >"$work/ppd/a5only.ppd"
paper Letter only >"$work/ppd/letteronly.ppd"
for f in a5 a5only letteronly; do
  [[ $(grep -c '^\*Default\(PageSize\|PageRegion\|ImageableArea\|PaperDimension\): \(A5\|Letter\)$' "$work/ppd/$f.ppd") == 4 ]] &&
    grep -q '^\*cupsFilter2:' "$work/ppd/$f.ppd" ||
    { echo "printers.sh: $ppd does not give the printer of $f.ppd" >&2; exit 1; }
done
for f in a5only letteronly; do
  [[ $(grep -c '^\*PageSize ' "$work/ppd/$f.ppd") == 1 ]] ||
    { echo "printers.sh: $ppd does not give the printer of $f.ppd" >&2; exit 1; }
done

/usr/sbin/cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER="127.0.0.1:$port"
for ((i = 0; i < 100; i++)); do
  lpstat -r 2>/dev/null | grep -q 'is running' && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cat "$work/log/error_log" >&2 || true; exit 1; }
  sleep 0.1
done
lpstat -r | grep -q 'is running' || { echo "printers.sh: cupsd does not answer" >&2; exit 1; }

# What the tests read: the spool (the documents of the jobs), the drivers,
# and where the queues print to.
export QX_TEST_CUPS_SPOOL="$work/spool"
export QX_TEST_CUPS_PPD_PLAIN="$work/ppd/plain.ppd"
export QX_TEST_CUPS_PPD_BORDER="$work/ppd/border.ppd"
export QX_TEST_CUPS_PPD_A5="$work/ppd/a5.ppd"
export QX_TEST_CUPS_PPD_A5ONLY="$work/ppd/a5only.ppd"
export QX_TEST_CUPS_PPD_LETTERONLY="$work/ppd/letteronly.ppd"
export QX_TEST_CUPS_OUT="$work/out"

if ((serve_only)); then
  echo "CUPS_SERVER=$CUPS_SERVER QX_TEST_CUPS_SPOOL=$QX_TEST_CUPS_SPOOL QX_TEST_CUPS_PPD_PLAIN=$QX_TEST_CUPS_PPD_PLAIN" \
    "QX_TEST_CUPS_PPD_BORDER=$QX_TEST_CUPS_PPD_BORDER QX_TEST_CUPS_PPD_A5=$QX_TEST_CUPS_PPD_A5" \
    "QX_TEST_CUPS_PPD_A5ONLY=$QX_TEST_CUPS_PPD_A5ONLY QX_TEST_CUPS_PPD_LETTERONLY=$QX_TEST_CUPS_PPD_LETTERONLY" \
    "QX_TEST_CUPS_OUT=$QX_TEST_CUPS_OUT"
  echo "Serving; end this script (kill $$) to stop cupsd."
  trap 'exit 0' TERM INT
  while :; do sleep 1; done
fi

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
echo "Printing through a private cupsd on $CUPS_SERVER"
status=0
"$build/tests/print/qx_print_test" --gtest_filter='Cups*:-CupsServiceStopped.*' || status=1
# The print service stopped: the same address no longer answers.
kill "$cupsd_pid"
wait "$cupsd_pid" 2>/dev/null || true
cupsd_pid=""
export QX_TEST_CUPS_STOPPED=1
"$build/tests/print/qx_print_test" --gtest_filter='CupsServiceStopped.*' || status=1
((status == 0)) || { echo "== cupsd's log"; tail -50 "$work/log/error_log" 2>/dev/null || true; }
exit "$status"
