#!/bin/bash
# A print spooler of the test's own: a CUPS scheduler with its own
# configuration, spool and socket in FOLDER, so that nothing depends on the
# machine's spooler, and CUPS_SERVER=FOLDER/cups.sock reaches it.
#   spooler.sh start FOLDER   the scheduler and its queues (exit 77: cannot here)
#   spooler.sh stop FOLDER
# The queues: kurs-text, a text printer (the text filter lays out the pages)
# whose device writes each job as printed to FOLDER/printed/job-N;
# kurs-stopped, the same but stopped; kurs-refusing, the same but refusing
# jobs. The spool keeps each job's document as it was handed in
# (FOLDER/spool/dNNNNN-001).
set -u
what=$1 folder=$2
case $what in
stop)
  [[ -f $folder/cupsd.pid ]] || exit 0
  pid=$(cat "$folder/cupsd.pid")
  kill "$pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null
  exit 0
  ;;
start) ;;
*) echo "usage: spooler.sh start|stop FOLDER" >&2; exit 2 ;;
esac

[[ $(id -u) -eq 0 ]] || { echo "skipped: the scheduler's printer devices run as root"; exit 77; }
for program in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/sbin/cupsdisable /usr/sbin/cupsreject /usr/bin/lp; do
  [[ -x $program ]] || { echo "skipped: no $program"; exit 77; }
done
# The scheduler runs its helpers as an ordinary user, which must reach them.
chmod 0755 "$folder"
mkdir -p "$folder"/{conf,spool/tmp,cache,state,log,printed,bin/backend}
# The system's filters and drivers, and a device of our own.
for part in /usr/lib/cups/*; do
  [[ ${part##*/} == backend ]] || ln -sfn "$part" "$folder/bin/${part##*/}"
done
cat >"$folder/bin/backend/capture" <<'END'
#!/bin/sh
# Writes each job as it reaches the printer to a file of its own in the
# folder the device URI names (capture:/folder), whole or not at all.
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "File capture"'; exit 0; }
folder=${DEVICE_URI#capture:}
if [ -n "${6:-}" ]; then cat "$6"; else cat; fi >"$folder/.job-$1" && mv "$folder/.job-$1" "$folder/job-$1"
END
chmod 0700 "$folder/bin/backend/capture"
cat >"$folder/conf/cupsd.conf" <<END
Listen $folder/cups.sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
END
cat >"$folder/conf/cups-files.conf" <<END
ServerRoot $folder/conf
ServerBin $folder/bin
RequestRoot $folder/spool
TempDir $folder/spool/tmp
CacheDir $folder/cache
StateDir $folder/state
ErrorLog $folder/log/error_log
AccessLog $folder/log/access_log
PageLog $folder/log/page_log
END
/usr/sbin/cupsd -f -c "$folder/conf/cupsd.conf" -s "$folder/conf/cups-files.conf" >"$folder/log/cupsd.out" 2>&1 &
echo $! >"$folder/cupsd.pid"
export CUPS_SERVER=$folder/cups.sock
for _ in $(seq 200); do
  [[ -S $CUPS_SERVER ]] && /usr/bin/lpstat -r >/dev/null 2>&1 && break
  sleep 0.025
done
/usr/bin/lpstat -r >/dev/null 2>&1 || { echo "the scheduler did not start:"; cat "$folder"/log/*; exit 1; }
for queue in kurs-text kurs-stopped kurs-refusing; do
  /usr/sbin/lpadmin -p "$queue" -E -v "capture:$folder/printed" -m drv:///cupsfilters.drv/textonly.ppd 2>/dev/null ||
    { echo "no queue $queue:"; cat "$folder"/log/*; exit 1; }
done
/usr/sbin/cupsdisable kurs-stopped && /usr/sbin/cupsreject kurs-refusing
