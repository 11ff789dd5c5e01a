#!/bin/bash
# Simulated machines on this one, for the across-machines tests and benchmark.
#
#   tools/hosts.sh up N [SLURM_NODES]   N hosts (1 to 8) and a head to work from
#   tools/hosts.sh run COMMAND...       runs COMMAND on the head
#   tools/hosts.sh down                 removes everything `up` made
#   tools/hosts.sh leftovers            lists what is left of a run (nothing, exit 0)
#
# Each machine (the head "head", the hosts "alpha", "beta", ...) is a network
# namespace cx-NAME joined by a veth pair to the bridge cxbr0, which lives in a
# namespace of its own (cx-lan), on 10.231.0.0/24: the head is 10.231.0.1, the
# hosts 10.231.0.11 and up. Nothing of it is reachable from the machine's own
# network, and nothing listens there. Each machine also has its own mount and
# UTS namespace: its host name, an /etc/hosts naming every machine, an ssh
# client set up with the run's key, and its own disk at /srv/points (a folder
# of this run bound there); /srv/shared is one folder for all, as a cluster's
# shared file system. Everything else, R and the library Cartex is installed
# in among it, is this machine's file system, at the same path everywhere.
# Each host runs sshd with host keys and a client key made for the run; with
# SLURM_NODES > 0, munged runs on the head, slurmctld on the first host and
# slurmd on the first SLURM_NODES hosts (SLURM_CONF is printed by `up`).
# `up` that fails removes what it made before it exits.
set -euo pipefail

STATE=${CX_HOSTS_STATE:-/var/tmp/cx-hosts}
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
NAMES=(alpha beta gamma delta epsilon zeta eta theta)

die() { echo "hosts.sh: $*" >&2; exit 1; }

# The address of machine $1 (head or a host's name).
address() {
  local i
  [ "$1" = head ] && { echo 10.231.0.1; return; }
  for i in "${!NAMES[@]}"; do
    [ "${NAMES[$i]}" = "$1" ] && { echo "10.231.0.$((11 + i))"; return; }
  done
  die "no machine $1"
}

# Runs a command on machine $1, in all its namespaces.
on() {
  local name=$1
  shift
  nsenter --net="/run/netns/cx-$name" --mount="$STATE/ns/$name.mnt" --uts="$STATE/ns/$name.uts" --wd="$PWD" "$@"
}

# Installs the Debian packages that are missing (without starting their
# services: each daemon here runs only inside the namespaces, started below).
install_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  [ "$(id -u)" -eq 0 ] || die "needs root and these Debian packages:$missing"
  echo "Installing:$missing"
  local blocker=/usr/sbin/policy-rc.d made=""
  if [ ! -e "$blocker" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$blocker" && chmod 755 "$blocker" && made=1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends $missing >/dev/null || { [ -z "$made" ] || rm -f "$blocker"; return 1; }
  [ -z "$made" ] || rm -f "$blocker"
}

# Makes machine $1: its network namespace on the bridge, its mount and UTS
# namespaces, its disk.
make_machine() {
  local name=$1 ip
  ip=$(address "$name")
  ip netns add "cx-$name"
  ip link add "cxv-$name" type veth peer name eth0 netns "cx-$name"
  ip link set "cxv-$name" netns cx-lan
  ip -n cx-lan link set "cxv-$name" master cxbr0 up
  ip -n "cx-$name" link set lo up
  ip -n "cx-$name" addr add "$ip/24" dev eth0
  ip -n "cx-$name" link set eth0 up
  mkdir -p "$STATE/disk/$name"
  touch "$STATE/ns/$name.mnt" "$STATE/ns/$name.uts"
  # The namespaces outlive this command through the files they are bound to.
  # /run is the machine's own too (sshd keeps its state there).
  nsenter --net="/run/netns/cx-$name" unshare --mount="$STATE/ns/$name.mnt" \
    --uts="$STATE/ns/$name.uts" --propagation private sh -ec '
      hostname "$1"
      mount -t tmpfs cx-srv /srv
      mkdir /srv/points /srv/shared
      mount --bind "$2/disk/$1" /srv/points
      mount --bind "$2/shared" /srv/shared
      mount --bind "$2/etc/hosts" /etc/hosts
      mount --bind "$2/etc/ssh_config" /etc/ssh/ssh_config
      mount -t tmpfs cx-run /run
      mkdir -m 755 /run/sshd' sh "$name" "$STATE"
}

start_sshd() {
  local name=$1
  ssh-keygen -q -t ed25519 -N "" -C "$name" -f "$STATE/ssh/host-$name"
  echo "$name,$(address "$name") $(cat "$STATE/ssh/host-$name.pub")" >>"$STATE/ssh/known_hosts"
  on "$name" /usr/sbin/sshd -f "$STATE/ssh/sshd_config" -h "$STATE/ssh/host-$name" \
    -o "ListenAddress=$(address "$name")" -o "PidFile=$STATE/ssh/sshd-$name.pid" \
    -E "$STATE/ssh/sshd-$name.log"
}

write_slurm_conf() {
  local nodes=$1 name conf="$STATE/slurm/slurm.conf"
  local cpus=$(( $(nproc) < 4 ? $(nproc) : 4 ))
  cat >"$conf" <<EOF
ClusterName=cx
SlurmctldHost=${NAMES[0]}($(address "${NAMES[0]}"))
AuthType=auth/munge
AuthInfo=socket=$STATE/munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
SlurmctldPort=6817
SlurmdPort=6818
StateSaveLocation=$STATE/slurm/ctld
SlurmdSpoolDir=$STATE/slurm/spool-%n
SlurmctldPidFile=$STATE/slurm/slurmctld.pid
SlurmdPidFile=$STATE/slurm/slurmd-%n.pid
SlurmctldLogFile=$STATE/slurm/slurmctld.log
SlurmdLogFile=$STATE/slurm/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
EOF
  for name in "${NAMES[@]:0:$nodes}"; do
    echo "NodeName=$name NodeAddr=$(address "$name") CPUs=$cpus State=UNKNOWN" >>"$conf"
  done
  echo "PartitionName=cx Nodes=ALL Default=YES MaxTime=INFINITE State=UP" >>"$conf"
  # slurmd 22.05 reads cgroup.conf even with the plugins above.
  echo "CgroupPlugin=cgroup/v1" >"$STATE/slurm/cgroup.conf"
}

start_slurm() {
  local nodes=$1 name
  mkdir -p "$STATE/munge" "$STATE/slurm/ctld"
  dd if=/dev/urandom of="$STATE/munge/munge.key" bs=1024 count=1 status=none
  chmod 600 "$STATE/munge/munge.key"
  on head munged --force --key-file="$STATE/munge/munge.key" --socket="$STATE/munge/munge.socket" \
    --pid-file="$STATE/munge/munged.pid" --log-file="$STATE/munge/munged.log" \
    --seed-file="$STATE/munge/munged.seed"
  write_slurm_conf "$nodes"
  export SLURM_CONF="$STATE/slurm/slurm.conf"
  on "${NAMES[0]}" slurmctld -f "$SLURM_CONF"
  for name in "${NAMES[@]:0:$nodes}"; do
    on "$name" slurmd -f "$SLURM_CONF" -N "$name"
  done
  # Bounded wait until every node takes jobs.
  local i
  for i in $(seq 1 100); do
    [ "$(on head sinfo -h -N -o '%t' 2>/dev/null | grep -c '^idle')" -eq "$nodes" ] && return 0
    sleep 0.2
  done
  on head sinfo -N >&2 || true
  die "the Slurm nodes did not come up (logs in $STATE/slurm)"
}

up() {
  local n=${1:-3} nodes=${2:-0} name
  [[ "$n" =~ ^[1-8]$ ]] || die "up N: N is 1 to 8"
  [[ "$nodes" =~ ^[0-8]$ ]] && [ "$nodes" -le "$n" ] || die "up N SLURM_NODES: SLURM_NODES is 0 to N"
  [ -e "$STATE" ] || [ -n "$(ip netns list | grep '^cx-')" ] && die "already up (or left over): run tools/hosts.sh down"
  install_packages openssh-server openssh-client iproute2 util-linux
  [ "$nodes" -eq 0 ] || install_packages slurmctld slurmd slurm-client munge
  trap 'echo "hosts.sh: up failed; removing what it made" >&2; down >&2' EXIT
  trap 'exit 130' INT TERM
  # The run's keys are in here: for root only.
  mkdir -m 700 "$STATE"
  mkdir -p "$STATE/ns" "$STATE/ssh" "$STATE/etc" "$STATE/shared" "$STATE/slurm"
  # Namespace files can be bound only below a mount that does not propagate.
  mount --bind "$STATE/ns" "$STATE/ns"
  mount --make-private "$STATE/ns"

  ssh-keygen -q -t ed25519 -N "" -C cx-hosts -f "$STATE/ssh/id"
  cp "$STATE/ssh/id.pub" "$STATE/ssh/authorized_keys"
  cat >"$STATE/ssh/sshd_config" <<EOF
AuthorizedKeysFile $STATE/ssh/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
AcceptEnv LANG LC_*
EOF
  cat >"$STATE/etc/ssh_config" <<EOF
Host *
  IdentityFile $STATE/ssh/id
  UserKnownHostsFile $STATE/ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
EOF
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n%s\thead\n' "$(address head)" >"$STATE/etc/hosts"
  for name in "${NAMES[@]:0:$n}"; do
    printf '%s\t%s\n' "$(address "$name")" "$name" >>"$STATE/etc/hosts"
  done

  ip netns add cx-lan
  ip -n cx-lan link add cxbr0 type bridge
  ip -n cx-lan link set cxbr0 up
  make_machine head
  for name in "${NAMES[@]:0:$n}"; do
    make_machine "$name"
    start_sshd "$name"
  done
  [ -z "${CX_HOSTS_FAIL:-}" ] || die "failing on purpose (CX_HOSTS_FAIL)"
  [ "$nodes" -eq 0 ] || start_slurm "$nodes"
  echo "$n" >"$STATE/hosts"
  trap - EXIT INT TERM
  echo "Hosts up: head (10.231.0.1) and ${NAMES[*]:0:$n}; run commands on the head with tools/hosts.sh run"
  [ "$nodes" -eq 0 ] || echo "Slurm on ${NAMES[*]:0:$nodes}: SLURM_CONF=$STATE/slurm/slurm.conf"
}

# Runs a command on the head, with SLURM_CONF set where Slurm is up (parallelly
# and Slurm's clients read it; without it they go looking for a cluster).
run() {
  [ -e "$STATE/hosts" ] || die "the hosts are not up: tools/hosts.sh up N"
  [ ! -e "$STATE/slurm/slurm.conf" ] || export SLURM_CONF="$STATE/slurm/slurm.conf"
  CX_HOSTS=$(echo $(sed -n 's/^10\.231\.0\.[0-9]*\t\([a-z]*\)$/\1/p' "$STATE/etc/hosts" | grep -vx head))
  export CX_HOSTS
  on head "$@"
}

# Every process in a namespace of this run, by id (sshd, slurmd, workers);
# then what runs from the pid files (munged is on the head).
stop_processes() {
  local ns pids pass
  for pass in TERM KILL; do
    pids=""
    for ns in $(ip netns list 2>/dev/null | awk '/^cx-/ {print $1}'); do
      pids="$pids $(ip netns pids "$ns" 2>/dev/null | tr '\n' ' ')"
    done
    pids="$pids $(cat "$STATE"/ssh/*.pid "$STATE"/munge/*.pid "$STATE"/slurm/*.pid 2>/dev/null | tr '\n' ' ')"
    pids=$(echo $pids)
    [ -n "$pids" ] || return 0
    kill -s "$pass" $pids 2>/dev/null || true
    for _ in $(seq 1 30); do
      kill -0 $pids 2>/dev/null || break
      sleep 0.1
    done
  done
}

down() {
  # Every step is tried whatever the others did.
  set +e
  stop_processes
  # Mounts of the run, deepest first (the namespaces' files, then their folder).
  grep -F " $STATE" /proc/self/mountinfo | awk '{print $5}' | sort -r | while read -r point; do
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done
  local ns
  for ns in $(ip netns list 2>/dev/null | awk '/^cx-/ {print $1}'); do
    ip netns delete "$ns" 2>/dev/null || true
  done
  for link in $(ip -o link show 2>/dev/null | awk -F': ' '$2 ~ /^cx/ {sub(/@.*/, "", $2); print $2}'); do
    ip link delete "$link" 2>/dev/null || true
  done
  rm -rf "$STATE"
  leftovers >/dev/null || { leftovers >&2; return 1; }
}

# What is left of a run: namespaces, links, mounts, processes, files.
leftovers() {
  set +e
  local found=""
  found+=$(ip netns list 2>/dev/null | awk '/^cx-/ {print "namespace " $1}')
  found+=$(ip -o link show 2>/dev/null | awk -F': ' '$2 ~ /^cx/ {print "\nlink " $2}')
  found+=$(grep -F "$STATE" /proc/self/mountinfo | awk '{print "\nmount " $5}')
  found+=$(ps -eo pid=,args= | grep -E "$STATE|cx-hosts" | grep -vE "grep|hosts\.sh" | sed 's/^/\nprocess /')
  [ ! -e "$STATE" ] || found+=$'\n'"files $STATE"
  found=$(echo "$found" | sed '/^$/d')
  [ -z "$found" ] && { echo "Nothing left of the hosts."; return 0; }
  echo "Left of the hosts:"
  echo "$found"
  return 1
}

case "${1:-}" in
  up) shift; up "$@" ;;
  run) shift; run "$@" ;;
  down) down ;;
  leftovers) leftovers ;;
  *) echo "Usage: tools/hosts.sh up N [SLURM_NODES] | run COMMAND... | down | leftovers" >&2; exit 2 ;;
esac
