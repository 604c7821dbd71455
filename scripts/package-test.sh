#!/usr/bin/env bash
# The Debian packages as an administrator meets them: builds both (scripts/package.sh), unpacks
# them into a temporary root and checks
#   - the file names, the version (the one --version prints) and the dependencies;
#   - the layout: the programs, templates, schemas, headers, units, desktop entries and icons
#     in the main package, the simulated devices alone in the other, no file in both;
#   - the units, with systemd-analyze verify against the unpacked root;
#   - the maintainer scripts, run on that root (DPKG_ROOT): a first install makes each mode's
#     data folder from the templates and links the simulated devices into the services' device
#     folders, a real library in place stays, a second install keeps Option.ini,
#     InitialPassword.ini and Client.db byte for byte, removing the simulators takes their links
#     away, removing keeps the data, purging removes it;
#   - vireo-device-links migrate links into root's device folders no data folder's link but one
#     to an installed simulator;
#   - root never follows a link: vireo-data-setup filling a folder whose owner keeps swapping a
#     file for a link to a file of root's leaves root's file as it was and finishes, 20 times of
#     20, and says which link it skipped; so does docs/install.md's step that puts a .pgpass
#     into a service's folder;
#   - the unpacked door-lock program, run as an unprivileged user (nobody when run as root)
#     with --data-dir from its read-only folder: it answers an IssueCard over TCP with the
#     simulated encoder, keeps the record in the data folder's Client.db and writes nothing
#     into the programs' folder;
#   - lintian: no error on either package;
#   - the packages installed with apt in a Debian container booted with systemd
#     (scripts/package-container-test.sh; skipped with its reason where no container boots).
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
scripts/package.sh
build=$PWD/build/package

work=$(mktemp -d)
program_pid=
cleanup() {
  if [[ -n $program_pid ]]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The unprivileged user must reach the unpacked programs and the data folder.
chmod 0755 "$work"
root=$work/root
source scripts/checks.sh

# --- The packages: names, version, dependencies -------------------------------------------
version=$(sed -n 's/^project(Vireo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
main=$build/vireo-card-interface_${version}_amd64.deb
sims=$build/vireo-card-interface-simulators_${version}_amd64.deb
check "the packages are named after the version $version" test -f "$main" -a -f "$sims"
check "the main package's version" test "$(dpkg-deb -f "$main" Version)" = "$version"
depends=$(dpkg-deb -f "$main" Depends)
check "its dependencies come from the libraries (shlibdeps)" grep -q 'libqt6widgets6' <<<"$depends"
check "it depends on Qt's SQLite driver, loaded at run time" grep -q 'libqt6sql6-sqlite' <<<"$depends"
check "it depends on libsystemd (the services' notifications)" grep -q 'libsystemd0' <<<"$depends"
check "it depends on util-linux (setpriv in the maintainer scripts)" grep -q 'util-linux' <<<"$depends"
check "it depends on acl (setfacl in the upgrade from 1.0.0)" grep -qw 'acl' <<<"$depends"
check "the simulators depend on this very version of the programs" \
  grep -q "vireo-card-interface (= $version)" <<<"$(dpkg-deb -f "$sims" Depends)"

dpkg-deb -x "$main" "$root"
dpkg-deb -x "$sims" "$root"
dpkg-deb -e "$main" "$work/control"
dpkg-deb -e "$sims" "$work/control-simulators"
programs=$root/usr/lib/vireo
check "--version prints the program's name and the package's version" \
  test "$("$programs/DoorlockInterface" --version)" = "DoorlockInterface $version"

# --- The layout -----------------------------------------------------------------------------
list() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
list "$main" >"$work/main.list"
list "$sims" >"$work/sims.list"
expected_main=(
  usr/lib/vireo/IdReaderPolice usr/lib/vireo/DoorlockInterface usr/lib/vireo/MemberInterface
  usr/lib/vireo/qtbase_zh_CN.qm usr/lib/vireo/vireo-data-setup usr/lib/vireo/vireo-desktop
  usr/lib/vireo/vireo-device-links
  usr/include/vireo/vireo_doorlock.h usr/include/vireo/vireo_member.h
  usr/share/vireo/RecordStoreSqlite.sql usr/share/vireo/RecordStorePostgreSql.sql
  usr/share/vireo/templates/Option.ini usr/share/vireo/templates/InitialPassword.ini
  usr/share/vireo/templates/Client.db
  usr/share/doc/vireo-card-interface/copyright usr/share/doc/vireo-card-interface/changelog.gz
)
for mode in police doorlock member; do
  expected_main+=(lib/systemd/system/vireo-$mode.service usr/share/applications/vireo-$mode.desktop
                  usr/share/icons/hicolor/scalable/apps/vireo-$mode.svg)
done
expected_sims=(usr/lib/vireo/simulators/libsdtapi.so usr/lib/vireo/simulators/libWltRS.so
               usr/lib/vireo/simulators/libdoorlockdevice.so
               usr/lib/vireo/simulators/libdoorlockdevice_dialog.so
               usr/lib/vireo/simulators/libmemberdevice.so
               usr/lib/vireo/simulators/libmemberdevice_dialog.so)
for file in "${expected_main[@]}"; do
  grep -qx "$file" "$work/main.list" || fail "the main package lacks $file"
done
for file in "${expected_sims[@]}"; do
  grep -qx "$file" "$work/sims.list" || fail "the simulators package lacks $file"
done
check "no file is in both packages" test -z "$(comm -12 "$work/main.list" "$work/sims.list")"
check "no simulated device in the main package" \
  test -z "$(grep -E 'lib(sdtapi|WltRS|doorlockdevice|memberdevice)(_dialog)?\.so' "$work/main.list")"
check "no data in the packages: the maintainer scripts make it" \
  test -z "$(grep -E '^var/' "$work/main.list" "$work/sims.list")"
check "the programs' folder is root's and nobody else may write it" \
  test -z "$(find "$programs" \( ! -user root -o -perm /022 \) -print 2>/dev/null | head -1)" \
  -o "$(id -u)" -ne 0
for mode in police doorlock member; do
  unit=$root/lib/systemd/system/vireo-$mode.service
  check "vireo-$mode.service runs the program on its own data folder and root's device folder" \
    grep -q "^ExecStart=/usr/lib/vireo/[A-Za-z]* --data-dir /var/lib/vireo/$mode --device-dir /usr/lib/vireo/devices/$mode --no-window\$" "$unit"
  check "the package holds root's device folder of $mode" \
    grep -q "^d.* \./usr/lib/vireo/devices/$mode/\$" <(dpkg-deb -c "$main" | awk '{print $1, $6}')
  others=$(printf ' -/var/lib/vireo/%s' police doorlock member | sed "s| -/var/lib/vireo/$mode||")
  for setting in "User=vireo-$mode" "Group=vireo-$mode" \
    Restart=on-failure KillSignal=SIGTERM Type=notify NotifyAccess=main WatchdogSec= \
    ProtectSystem=strict "ReadWritePaths=/var/lib/vireo/$mode" ProtectHome=yes PrivateTmp=yes \
    NoNewPrivileges=yes "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6" \
    "SupplementaryGroups=dialout" "InaccessiblePaths=${others# }" DevicePolicy=closed \
    "DeviceAllow=char-ttyUSB rw"; do
    grep -qx -- "$setting.*" "$unit" || fail "vireo-$mode.service lacks $setting"
  done
  limit=$(sed -n 's/^LimitNOFILE=//p' "$unit")
  check "vireo-$mode.service allows more descriptors than MaxConnections (4096)" \
    test "${limit:-0}" -gt 4096
  check "vireo-$mode.desktop starts the mode" \
    grep -q "^Exec=/usr/lib/vireo/vireo-desktop $mode\$" "$root/usr/share/applications/vireo-$mode.desktop"
done

# --- The units --------------------------------------------------------------------------------
# systemd-analyze looks for the targets the units name (sysinit.target, ...) in the same root.
cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
verify=$(systemd-analyze verify --root="$root" vireo-police.service vireo-doorlock.service \
  vireo-member.service 2>&1) && verified=yes || verified=no
check "systemd-analyze verify accepts the units${verify:+: $verify}" \
  test "$verified" = yes -a -z "$verify"

# --- The maintainer scripts on an existing data folder ---------------------------------------
data=$root/var/lib/vireo
maintainer() { DPKG_ROOT=$root sh "$work/$1" "${@:2}"; }
devices=$root/usr/lib/vireo/devices
# A real encoder's library already in the member service's device folder, as an administrator
# put it there.
echo "a maker's library" >"$devices/member/libmemberdevice.so"
maintainer control/postinst configure
maintainer control-simulators/postinst configure
check "/var/lib/vireo is root's, others may only pass through" \
  test "$(stat -c %a "$data")" = 751 -a "$(stat -c %u "$data")" = "$(id -u)"
for mode in police doorlock member; do
  for file in Option.ini InitialPassword.ini Client.db; do
    check "$mode: $file from the template" cmp -s "$root/usr/share/vireo/templates/$file" "$data/$mode/$file"
    check "$mode: $file readable by its owner and group only" \
      test "$(stat -c %a "$data/$mode/$file")" = 640
  done
  check "$mode: the data folder is 0750" test "$(stat -c %a "$data/$mode")" = 750
done
check "police: the simulated reader and photo decoder are linked in root's device folder" \
  test "$(readlink "$devices/police/libsdtapi.so")" = /usr/lib/vireo/simulators/libsdtapi.so \
  -a "$(readlink "$devices/police/libWltRS.so")" = /usr/lib/vireo/simulators/libWltRS.so
check "doorlock: the simulated encoder is linked in root's device folder" \
  test "$(readlink "$devices/doorlock/libdoorlockdevice.so")" = /usr/lib/vireo/simulators/libdoorlockdevice.so
check "member: the maker's library in place stays" \
  test ! -L "$devices/member/libmemberdevice.so" -a "$(cat "$devices/member/libmemberdevice.so")" = "a maker's library"
check "no device library in the services' data folders" \
  test -z "$(find "$data" -name 'lib*.so*' -print -quit)"

# --- The unpacked door-lock program with --data-dir -----------------------------------------
doorlock=$data/doorlock
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 12000))
while port_taken "$port"; do port=$((20000 + RANDOM % 12000)); done
printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n' "$port" \
  >"$doorlock/Option.ini"
printf '[Encoder]\nIssueCardNo=4242\n' >"$doorlock/DoorlockSim.ini"
# The link the scripts made names the installed simulator; here it is the unpacked one.
ln -sfn "$programs/simulators/libdoorlockdevice.so" "$devices/doorlock/libdoorlockdevice.so"
run_as=()
if [[ $(id -u) -eq 0 ]]; then
  # As the vireo user would: no root, no groups, the data folder its own.
  chown -R nobody:nogroup "$data"/*
  chmod 0755 "$root/var/lib" "$root/var"
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# The programs' folder read-only, as installed, also for a run that is not root's.
chmod -R a-w "$root/usr"
touch "$work/before-run"
sleep 1
(cd / && exec "${run_as[@]}" "$programs/DoorlockInterface" \
  --data-dir "$doorlock" --device-dir "$devices/doorlock" --no-window >"$work/doorlock.out" 2>&1) &
program_pid=$!
answered=no
for _ in $(seq 1 300); do
  if port_taken "$port"; then
    answered=yes
    break
  fi
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.2
done
check "the door-lock program listens on its port" test "$answered" = yes
reply=
if [[ $answered = yes ]]; then
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%s\0' '<DoorRequest type="IssueCard"><RequestID>1</RequestID><RegisterId>R001</RegisterId><Building>00</Building><Floor>01</Floor><Room>01</Room><Guest>张三</Guest><InDate>2008-05-01</InDate><InTime>12:00:00</InTime><OutDate>2008-05-03</OutDate><OutTime>12:00:00</OutTime><IsCopy>0</IsCopy></DoorRequest>' >&3
  IFS= read -r -d '' -t 60 reply <&3 || true
  exec 3<&-
fi
check "an IssueCard is answered by the simulated encoder" test \
  "$reply" = '<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage><CardNo>4242</CardNo></DoorResponse>'
kill -TERM "$program_pid" 2>/dev/null || true
status=0
wait "$program_pid" || status=$?
program_pid=
check "it ends cleanly on SIGTERM" test "$status" -eq 0
if [[ $status -ne 0 || $answered != yes ]]; then cat "$work/doorlock.out" >&2; fi
check "its log is in the data folder" test -n "$(find "$doorlock" -maxdepth 1 -name '*.LOG')"
check "the issue is recorded in the data folder's Client.db" \
  test "$(cmp -s "$root/usr/share/vireo/templates/Client.db" "$doorlock/Client.db"; echo $?)" -ne 0
check "the encoder's trace is in the data folder (the working folder)" test -s "$doorlock/DoorlockSim.trace"
check "nothing was written into the programs' folder" \
  test -z "$(find "$root/usr" -newer "$work/before-run" -print | head -1)"
chmod -R u+w "$root/usr"

# --- A second install, the simulators' removal, removal and purge ------------------------------
declare -A kept
for mode in police doorlock member; do
  for file in Option.ini InitialPassword.ini Client.db; do
    kept[$mode/$file]=$(sha256sum <"$data/$mode/$file")
  done
done
maintainer control/postinst configure "$version"
maintainer control-simulators/postinst configure "$version"
for key in "${!kept[@]}"; do
  check "a second install keeps $key byte for byte" test "$(sha256sum <"$data/$key")" = "${kept[$key]}"
done
maintainer control-simulators/postrm remove
check "removing the simulators takes their links away" \
  test ! -e "$devices/police/libsdtapi.so" -a ! -L "$devices/police/libsdtapi.so"
check "and leaves a maker's library" test -f "$devices/member/libmemberdevice.so"
maintainer control/prerm remove
maintainer control/postrm remove
check "removing the programs keeps the data" test -f "$doorlock/Client.db" -a -f "$doorlock/Option.ini"
maintainer control/postrm purge
check "purging removes the data folders" test ! -e "$data"

# --- vireo-device-links migrate follows only links into the simulators -----------------------
# 1.0.0's service user made the links in its data folders: a link to a file that only root may
# write (/etc/passwd here) or one that leaves the simulators' folder by ".." is not followed.
mkdir -p "$data"/police "$data"/doorlock "$data"/member
rm -f "$devices"/police/* "$devices"/doorlock/*
ln -s /etc/passwd "$data/doorlock/libdoorlockdevice.so"
ln -s /usr/lib/vireo/simulators/libsdtapi.so "$data/police/libsdtapi.so"
ln -s /usr/lib/vireo/simulators/../../../../etc/passwd "$data/police/libWltRS.so"
DPKG_ROOT=$root "$programs/vireo-device-links" migrate >"$work/migrate.out" 2>&1 \
  && migrated=yes || migrated=no
check "migrate refuses a data folder's link to a root-only file, and finishes" \
  test "$migrated" = yes -a ! -e "$devices/doorlock/libdoorlockdevice.so" \
  -a ! -L "$devices/doorlock/libdoorlockdevice.so"
check "and says so" grep -q "libdoorlockdevice.so in /var/lib/vireo/doorlock links to /etc/passwd, which is not an installed simulator: not followed" "$work/migrate.out"
check "it follows a link to an installed simulator, not one that leaves their folder by .." \
  test "$(readlink "$devices/police/libsdtapi.so")" = /usr/lib/vireo/simulators/libsdtapi.so \
  -a ! -L "$devices/police/libWltRS.so"
rm -rf "$data" "$devices/police/libsdtapi.so"

# --- Root never follows a link -------------------------------------------------------------
# A folder whose owner (nobody here, a service's user there) keeps swapping a file for a link
# to a file of root's, while root runs a step that writes that file: root's file must come out
# as it went in, and the step must finish.
if [[ $(id -u) -eq 0 ]]; then
  race=$work/race
  mkdir -m 0755 "$race"
  printf 'root only\n' >"$work/root-file"
  chmod 0644 "$work/root-file"
  before=$(stat -c '%a %U:%G %s' "$work/root-file")
  planter=$work/plant-links
  cat >"$planter" <<'PLANT'
#!/usr/bin/perl
# Swaps $2/$3, whenever it is a file, for a link to $1, and takes the link away now and then;
# as fast as it can (no process per step), until killed.
my ($target, $folder, $name) = @ARGV;
for (my $turn = 1;; ++$turn) {
  if (lstat("$folder/$name") && -f _) {
    symlink($target, "$folder/.next") && rename("$folder/.next", "$folder/$name");
  } elsif ($turn % 20000 == 0) {
    unlink("$folder/$name");
  }
}
PLANT
  chmod 0755 "$planter"
  folder=$race/police
  fresh_folder() {
    rm -rf "$folder"
    mkdir -m 0750 "$folder"
    chown nobody:nogroup "$folder"
  }
  # race NAME COMMAND...: runs COMMAND 20 times on a fresh folder while its owner plants links
  # in place of NAME; counts in `changed` the runs that changed root's file, in `failed` those
  # that COMMAND failed.
  race() {
    local name=$1 try planter_pid
    shift
    changed=0
    failed=0
    for try in $(seq 1 20); do
      fresh_folder
      setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$planter" "$work/root-file" "$folder" "$name" &
      planter_pid=$!
      sleep 0.05
      "$@" >/dev/null 2>&1 || failed=$((failed + 1))
      kill "$planter_pid"
      wait "$planter_pid" 2>/dev/null || true
      if [[ $(stat -c '%a %U:%G %s' "$work/root-file") != "$before" ]]; then
        changed=$((changed + 1))
        chmod 0644 "$work/root-file"
        chown root:root "$work/root-file"
        printf 'root only\n' >"$work/root-file"
      fi
    done
  }
  setup() { DPKG_ROOT=$root "$root/usr/lib/vireo/vireo-data-setup" "$folder" police nobody:nogroup; }
  race Option.ini setup
  check "a link planted in a service's folder never makes root change a file of its own ($changed of 20 changed)" \
    test "$changed" -eq 0
  check "nor makes vireo-data-setup fail, which would fail the package's configuration ($failed of 20 failed)" \
    test "$failed" -eq 0
  # With nobody planting links, the same run fills the folder, as its owner.
  fresh_folder
  setup
  check "vireo-data-setup fills a service's folder as its owner" \
    test "$(stat -c %U "$folder"/{Option.ini,InitialPassword.ini,Client.db} | sort -u)" = nobody
  # A link in a file's place is neither followed nor replaced; the run says so and goes on.
  fresh_folder
  ln -s "$work/root-file" "$folder/Option.ini"
  chown -h nobody:nogroup "$folder/Option.ini"
  setup 2>"$work/setup.err" && set_up=yes || set_up=no
  check "a link in Option.ini's place is left, said and skipped; the other files are made" \
    test "$set_up" = yes -a -L "$folder/Option.ini" -a -f "$folder/Client.db" \
    -a "$(stat -c '%a %U:%G %s' "$work/root-file")" = "$before"
  check "the run names the link it skipped" \
    grep -q "$folder/Option.ini: a symbolic link is in its place, neither followed nor replaced; skipped" "$work/setup.err"

  # The administrator's step that puts a .pgpass into a service's folder (docs/install.md),
  # run here on nobody's folder, is safe in the same race.
  pgpass_step=$(sed -n "s/^ *\(runuser -u vireo-doorlock -- sh -c '.*\.pgpass' < pgpass\)\$/\1/p" docs/install.md | head -n 1)
  check "docs/install.md gives the step that writes a service's .pgpass" test -n "$pgpass_step"
  pgpass_step=${pgpass_step//vireo-doorlock/nobody}
  pgpass_step=${pgpass_step//\/var\/lib\/vireo\/doorlock/$folder}
  # Long enough (1.4 MB) that root's copying it leaves the owner time to act between two steps.
  for line in $(seq 1 40000); do
    printf 'db%s.example:5432:vireo:vireo:secret\n' "$line"
  done >"$work/pgpass"
  chmod 0600 "$work/pgpass"
  pgpass() { (cd "$work" && eval "$pgpass_step"); }
  race .pgpass pgpass
  check "the documented .pgpass step never makes root change a file of its own ($changed of 20 changed)" \
    test "$changed" -eq 0
  fresh_folder
  pgpass
  check "and gives the service's user its .pgpass, 0600" \
    test "$(stat -c '%U %a' "$folder/.pgpass")" = "nobody 600" -a "$(cat "$folder/.pgpass")" = "$(cat "$work/pgpass")"
fi

# --- lintian ----------------------------------------------------------------------------------
lint=$(lintian --fail-on error --suppress-tags binary-has-unneeded-section "$main" "$sims" 2>&1) \
  && linted=yes || linted=no
[[ -z $lint ]] || echo "$lint"
check "lintian reports no error on either package" test "$linted" = yes

# --- The packages in a container booted with systemd ------------------------------------------
container_status=0
scripts/package-container-test.sh || container_status=$?
case $container_status in
  0) echo "ok: the packages in a container booted with systemd"; passes=$((passes + 1)) ;;
  77) echo "skipped: the packages in a container booted with systemd (its reason above)" ;;
  *) fail "the packages in a container booted with systemd" ;;
esac

echo "The package test took $((SECONDS - started)) s."
echo "package-test: $passes passed, $failures failed"
((failures == 0))
