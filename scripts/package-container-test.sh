#!/usr/bin/env bash
# The packages as a hotel's IT department meets them: installed with apt on a bare Debian 12
# booted with systemd, in a container (systemd-nspawn -b, no network of its own). Checks
#   - an upgrade from 1.0.0's packages keeps every file of the data folders byte for byte and
#     gives each folder to its mode's user, without the access lists that 1.0.0's user set;
#   - a link that a service's user puts in place of a file of its folder: the configuration
#     finishes, says so and follows no link; the program's start says what is missing;
#   - `systemctl start` returns once the port answers, with the port and the store in the
#     unit's status;
#   - the journal shows the program's log lines, with their priority;
#   - a second program on the port fails the unit, with the reason as an error in the journal;
#   - a program stopped with SIGSTOP is restarted by the watchdog;
#   - the door-lock service can reach nothing of /var/lib/vireo/police;
#   - systemd-analyze security rates each unit 2.5 or better.
# Uses scripts/package.sh's packages (build/package) and 1.0.0's, kept under
# build/container/1.0.0. Those are built from 1.0.0's commit, in a worktree of its own, only on
# request (VIREO_UPGRADE_CHECK=1: a release build, about 3 minutes on two cores), so that the test
# command stays short on a fresh machine; without them a fresh install is checked instead of the
# upgrade, and the run says so. The Debian tree is made once
# with debootstrap (and the packages' dependencies installed into it) and kept under
# build/container/rootfs; each run boots a copy of it.
# Exit status: 0 all passed, 1 a check failed, 77 skipped (no root, no systemd-nspawn, a tree
# that cannot be made or a container that does not boot), with the reason on stderr. With
# CI=true a skip is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "package-container-test: skipped: $*" >&2
  if [[ ${CI:-} = true ]]; then
    echo "package-container-test: CI=true: a skip fails the run" >&2
    exit 1
  fi
  exit 77
}

[[ $(id -u) -eq 0 ]] || skip "it needs root (debootstrap, systemd-nspawn)"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing (package systemd-container)"
command -v debootstrap >/dev/null || skip "debootstrap is missing"

started=$SECONDS
cache=$PWD/build/container
mkdir -p "$cache"
version=$(sed -n 's/^project(Vireo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
new=(build/package/vireo-card-interface_"$version"_amd64.deb
     build/package/vireo-card-interface-simulators_"$version"_amd64.deb)
[[ -f ${new[0]} && -f ${new[1]} ]] || scripts/package.sh

# --- 1.0.0's packages, built once from its commit -------------------------------------------
old_commit=7210a66
old=$cache/1.0.0
has_commit() { git cat-file -e "$old_commit^{commit}" 2>/dev/null; }
# A shallow clone lacks 1.0.0's commit: fetch the history, and without it check a fresh
# install instead of the upgrade, saying so.
if [[ ! -f $old/vireo-card-interface_1.0.0_amd64.deb && ${VIREO_UPGRADE_CHECK:-} = 1 ]] &&
  ! has_commit; then
  git fetch --quiet --unshallow 2>/dev/null || git fetch --quiet origin "$old_commit" 2>/dev/null || true
fi
upgrade=yes
if [[ ! -f $old/vireo-card-interface_1.0.0_amd64.deb && ${VIREO_UPGRADE_CHECK:-} != 1 ]]; then
  upgrade=
  echo "package-container-test: 1.0.0's packages are not built: the upgrade from them is not checked, a fresh install is (VIREO_UPGRADE_CHECK=1 builds them)" >&2
elif [[ ! -f $old/vireo-card-interface_1.0.0_amd64.deb ]] && ! has_commit; then
  upgrade=
  echo "package-container-test: 1.0.0's commit $old_commit is not in this clone: the upgrade from it is not checked, a fresh install is" >&2
elif [[ ! -f $old/vireo-card-interface_1.0.0_amd64.deb ]]; then
  source_tree=$cache/src-1.0.0
  if [[ ! -d $source_tree ]]; then
    git worktree add --detach "$source_tree" "$old_commit" >/dev/null
  fi
  (cd "$source_tree" && CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} scripts/package.sh) \
    >"$cache/package-1.0.0.log" 2>&1 || {
    tail -20 "$cache/package-1.0.0.log" >&2
    echo "package-container-test: 1.0.0's packages could not be built" >&2
    exit 1
  }
  mkdir -p "$old"
  cp "$source_tree"/build/package/vireo-card-interface*_1.0.0_amd64.deb "$old/"
  git worktree remove --force "$source_tree"
fi

# --- The Debian tree, made once -------------------------------------------------------------
tree=$cache/rootfs
if [[ ! -f $tree/etc/os-release ]]; then
  rm -rf "$tree.new"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,apt bookworm "$tree.new" \
    http://deb.debian.org/debian >"$cache/debootstrap.log" 2>&1 ||
    skip "debootstrap could not make a Debian 12 tree (see $cache/debootstrap.log)"
  mv "$tree.new" "$tree"
fi
# The packages' dependencies, from the network, once per set of them: inside the booted
# container apt installs the packages from their files alone.
olds=()
if [[ -n $upgrade ]]; then olds=("$old"/*.deb); fi
depends=$(for deb in "${new[@]}" "${olds[@]}"; do dpkg-deb -f "$deb" Depends; echo; done |
  tr ',' '\n' | grep -v 'vireo-card-interface' | sed 's/^ *//; /^$/d' | sort -u | paste -sd, -)
if [[ $(cat "$tree/var/lib/vireo-test-depends" 2>/dev/null) != "$depends" ]]; then
  systemd-nspawn -q -D "$tree" --register=no --keep-unit --pipe \
    sh -c "apt-get update -q && apt-get satisfy -y -q --no-install-recommends '$depends' && apt-get clean" \
    >"$cache/depends.log" 2>&1 ||
    skip "the packages' dependencies could not be installed in the tree (see $cache/depends.log)"
  printf '%s' "$depends" >"$tree/var/lib/vireo-test-depends"
fi

# --- A copy of the tree, booted ------------------------------------------------------------
run=$(mktemp -d "$cache/run.XXXXXX")
nspawn_pid=
cleanup() {
  if [[ -n $nspawn_pid ]]; then
    kill -TERM "$nspawn_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT
cp -a "$tree" "$run/root"
mkdir -p "$run/root/debs/new" "$run/root/debs/old"
cp "${new[@]}" "$run/root/debs/new/"
if [[ -n $upgrade ]]; then cp "$old"/*.deb "$run/root/debs/old/"; fi
systemd-nspawn -q -D "$run/root" -b --register=no --keep-unit --private-network \
  --console=pipe -M "vireo-test-$$" >"$run/boot.log" 2>&1 </dev/null &
nspawn_pid=$!

# The container's init: the systemd that nspawn started (at first nspawn's own child may be
# there instead).
init=
# A command inside the container, as root there.
ct() { nsenter -t "$init" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
booted=
state=
for _ in $(seq 1 300); do
  init=
  for child in $(ps -o pid= --ppid "$nspawn_pid" || true); do
    if [[ $(cat "/proc/$child/comm" 2>/dev/null) = systemd ]]; then init=$child; fi
  done
  if [[ -z $init ]]; then
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.2
    continue
  fi
  state=$(ct systemctl is-system-running 2>/dev/null || true)
  if [[ $state = running || $state = degraded ]]; then
    booted=yes
    break
  fi
  kill -0 "$nspawn_pid" 2>/dev/null || break
  sleep 0.2
done
[[ -n $booted ]] || skip "the container did not boot with systemd (state '${state:-}'): $(tail -3 "$run/boot.log")"
echo "package-container-test: container booted in $((SECONDS - started)) s"

source scripts/checks.sh
# Whether the port answers inside the container.
answers() { ct bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
issue='<DoorRequest type="IssueCard"><RequestID>1</RequestID><RegisterId>R001</RegisterId><Building>00</Building><Floor>01</Floor><Room>01</Room><Guest>张三</Guest><InDate>2008-05-01</InDate><InTime>12:00:00</InTime><OutDate>2008-05-03</OutDate><OutTime>12:00:00</OutTime><IsCopy>0</IsCopy></DoorRequest>'
# One IssueCard to the door-lock port; the reply.
issue_card() {
  ct bash -c 'exec 3<>/dev/tcp/127.0.0.1/8886 && printf "%s\0" "$1" >&3 &&
    IFS= read -r -d "" -t 60 reply <&3; printf "%s" "$reply"' issue "$issue"
}
main_pid() { ct systemctl show -p MainPID --value "$1"; }
apt_install() { ct apt-get install -y -q --no-install-recommends "$@" >>"$run/apt.log" 2>&1; }

# --- 1.0.0 with data, then the upgrade --------------------------------------------------------
if [[ -z $upgrade ]]; then
  check "the packages install" apt_install /debs/new/vireo-card-interface_"${version}"_amd64.deb \
    /debs/new/vireo-card-interface-simulators_"${version}"_amd64.deb
else
  check "1.0.0's packages install" apt_install /debs/old/vireo-card-interface_1.0.0_amd64.deb \
    /debs/old/vireo-card-interface-simulators_1.0.0_amd64.deb
  ct systemctl start vireo-doorlock.service
  for _ in $(seq 1 100); do answers 8886 && break; sleep 0.2; done
  check "1.0.0's door-lock service issues a card" grep -q '<ResultCode>200</ResultCode>' <<<"$(issue_card)"
  ct systemctl stop vireo-doorlock.service
  ct sh -c 'echo "kept as it is" > /var/lib/vireo/police/notes.txt; chown vireo:vireo /var/lib/vireo/police/notes.txt'
  # 1.0.0's shared user lets another user into the police folder with access lists, on the
  # folders (default entries too, passed on to what is made there) and on a file.
  ct useradd --system --no-create-home --shell /usr/sbin/nologin frontdesk
  ct runuser -u vireo -- setfacl -m u:frontdesk:rwx -m d:u:frontdesk:rwx /var/lib/vireo /var/lib/vireo/police
  ct runuser -u vireo -- setfacl -m u:frontdesk:rw /var/lib/vireo/police/Option.ini
  check "1.0.0's access lists let another user read the police folder's settings" \
    ct sh -c 'runuser -u frontdesk -- cat /var/lib/vireo/police/Option.ini >/dev/null'
  ct sh -c 'cd /var/lib/vireo && find . -type f -exec sha256sum {} + | sort -k2' >"$run/before"
  check "the upgrade to $version installs" apt_install /debs/new/vireo-card-interface_"${version}"_amd64.deb \
    /debs/new/vireo-card-interface-simulators_"${version}"_amd64.deb
  ct sh -c 'cd /var/lib/vireo && find . -type f -exec sha256sum {} + | sort -k2' >"$run/after"
  check "the upgrade keeps every file of the data folders byte for byte ($(wc -l <"$run/before") files)" \
    test -z "$(comm -23 "$run/before" "$run/after")"
  for mode in police doorlock member; do
    check "the upgrade gives /var/lib/vireo/$mode to vireo-$mode" \
      test -z "$(ct find "/var/lib/vireo/$mode" ! -user "vireo-$mode" -print -quit)"
  done
  check "the upgrade leaves no access list on what it hands over" \
    test -z "$(ct getfacl -R -P -s -p /var/lib/vireo 2>&1)"
  check "the other user can no longer read the police folder's settings" \
    ct sh -c '! runuser -u frontdesk -- cat /var/lib/vireo/police/Option.ini >/dev/null 2>&1'
fi
check "/var/lib/vireo is root's" test "$(ct stat -c '%U %a' /var/lib/vireo)" = "root 751"
check "the door-lock's device library is linked in root's folder" \
  test "$(ct readlink /usr/lib/vireo/devices/doorlock/libdoorlockdevice.so)" = \
  /usr/lib/vireo/simulators/libdoorlockdevice.so

# --- Ready when it serves; the journal ----------------------------------------------------------
ct systemctl start vireo-doorlock.service
check "systemctl start returns once the port answers" answers 8886
status=$(ct systemctl show -p StatusText --value vireo-doorlock.service)
check "the unit's status names the port and the store ($status)" \
  grep -q '监听端口 8886；记录库 SQLite .* 正常' <<<"$status"
check "the upgraded service issues a card" grep -q '<ResultCode>200</ResultCode>' <<<"$(issue_card)"
journal=$(ct journalctl -q -u vireo-doorlock.service -o cat)
check "the journal shows the log's lines (the clients' rule, the request)" \
  grep -q '收到消息' <<<"$journal"
check "a request's lines are no errors in the journal" \
  test -z "$(ct journalctl -q -u vireo-doorlock.service -p err -o cat | grep '收到消息')"

# --- The other modes' folders -----------------------------------------------------------------
pid=$(main_pid vireo-doorlock.service)
# A command as the door-lock service sees the files: its mount namespace, its user.
as_service() {
  ct nsenter -t "$pid" -m -S "$(ct id -u vireo-doorlock)" -G "$(ct id -g vireo-doorlock)" -- "$@"
}
check "the door-lock service reads its own folder" as_service test -r /var/lib/vireo/doorlock/Option.ini
check "the door-lock service cannot list /var/lib/vireo/police" \
  ct sh -c "! nsenter -t $pid -m -S $(ct id -u vireo-doorlock) -G $(ct id -g vireo-doorlock) -- ls /var/lib/vireo/police 2>/dev/null"
check "nor can its user outside the service's sandbox" \
  ct sh -c '! runuser -u vireo-doorlock -- cat /var/lib/vireo/police/Option.ini 2>/dev/null'
check "the door-lock service's own folder is its own" \
  ct runuser -u vireo-doorlock -- test -w /var/lib/vireo/doorlock

# --- The watchdog -------------------------------------------------------------------------------
ct sh -c "kill -STOP $pid"
restarted=
for _ in $(seq 1 600); do
  now=$(main_pid vireo-doorlock.service)
  if [[ $now != "$pid" && $now != 0 ]] && answers 8886; then
    restarted=yes
    break
  fi
  sleep 0.1
done
check "a program stopped with SIGSTOP is restarted by the watchdog" test -n "$restarted"
check "the journal says it was the watchdog" \
  grep -qi 'watchdog timeout' <<<"$(ct journalctl -q -u vireo-doorlock.service -o cat)"

# --- A second program on the port -----------------------------------------------------------------
ct systemctl stop vireo-doorlock.service
ct sh -c 'printf "[SysOption]\r\nPolicePortNo=8886\r\n" > /var/lib/vireo/police/Option.ini'
ct systemctl start vireo-police.service
check "another program answers on 8886" answers 8886
check "the door-lock unit then fails to start" ct sh -c '! systemctl start vireo-doorlock.service 2>/dev/null'
check "the journal gives the reason as an error" \
  grep -q '无法在端口 8886' <<<"$(ct journalctl -q -u vireo-doorlock.service -p err -o cat)"
ct systemctl stop vireo-doorlock.service vireo-police.service || true

# --- What the data setup cannot make: skipped, and said at the program's start --------------
# The member service's user puts a link to a file of root's in place of its Option.ini: the
# package's configuration goes through, says so and leaves root's file alone; the program's
# start says that its settings file is a link, then, once its user has removed it, missing.
ct runuser -u vireo-member -- sh -c 'cd /var/lib/vireo/member && rm Option.ini && ln -s /etc/shadow Option.ini'
shadow=$(ct stat -c '%a %U:%G %s' /etc/shadow)
check "the configuration finishes with a link in place of a file" \
  ct sh -c 'dpkg-reconfigure -f noninteractive vireo-card-interface >/tmp/reconfigure.out 2>&1'
check "it says which link it skipped" \
  ct grep -q 'member/Option.ini: a symbolic link is in its place, neither followed nor replaced; skipped' /tmp/reconfigure.out
check "and leaves the file the link names as it was" test "$(ct stat -c '%a %U:%G %s' /etc/shadow)" = "$shadow"
ct systemctl start vireo-member.service
check "the program's start says its settings file is a link" \
  grep -q 'Option.ini 是符号链接' <<<"$(ct journalctl -q -u vireo-member.service -o cat)"
ct runuser -u vireo-member -- rm /var/lib/vireo/member/Option.ini
ct systemctl restart vireo-member.service
check "and that it is missing" \
  grep -q 'Option.ini 不存在：各项设置取默认值' <<<"$(ct journalctl -q -u vireo-member.service -o cat)"
ct systemctl stop vireo-member.service

# --- systemd-analyze security -----------------------------------------------------------------
for mode in police doorlock member; do
  level=$(ct systemd-analyze security "vireo-$mode.service" 2>/dev/null |
    sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
  check "systemd-analyze security rates vireo-$mode.service ${level:-?} (2.5 or better)" \
    awk -v level="${level:-99}" 'BEGIN { exit !(level <= 2.5) }'
done

echo "The container test took $((SECONDS - started)) s."
echo "package-container-test: $passes passed, $failures failed"
((failures == 0))
