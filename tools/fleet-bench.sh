#!/bin/bash
# Benchmark, not a test: how much longer the kelvarin_agent role takes to roll
# the agent out than the least a rollout can do.
#
#   bash tools/fleet-bench.sh [--roles DIR] [N]
#
# N simulated hosts, default 30. --roles takes the role from another roles
# folder, to set another version of it against this one on the same machine,
# e.g. main's:
#   git archive main deploy/ansible/roles | tar -x -C /tmp/old
#   bash tools/fleet-bench.sh --roles /tmp/old/deploy/ansible/roles 30
#
# Starts two fleets of N fresh simulated hosts (tools/simfleet), each with
# its own sshd on 127.0.0.1. On the first, ansible-playbook runs the role
# against all hosts, 10 at a time. On the second, the least rollout: the
# bundle goes over ssh as a tar stream and `installer/install --install` runs,
# 10 hosts at a time, the folder removed afterwards. Both use the same ssh
# connection sharing. Prints both times and their ratio. The tools answer at
# once (KEL_CLI_DELAY=0, KEL_PM_DELAY=0), so what is measured is the rollout's
# own cost.
set -euo pipefail
cd "$(dirname "$0")/.."

roles=$PWD/deploy/ansible/roles
if [ "${1:-}" = --roles ]; then
    [ $# -ge 2 ] && [ -d "$2/kelvarin_agent" ] || { echo "usage: $0 [--roles DIR] [N]: DIR holds kelvarin_agent" >&2; exit 2; }
    roles=$(readlink -f "$2")
    shift 2
fi
n=${1:-30}
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--roles DIR] [N]" >&2; exit 2; }
forks=10

bash tools/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$(nproc)" --target bundle_signature >/dev/null
bundle=$PWD/build/bundle

top=$(mktemp -d "${TMPDIR:-/tmp}/kel-fleet-bench.XXXXXX")
cleanup() {
    tools/simfleet stop "$top/role" 2>/dev/null || true
    tools/simfleet stop "$top/least" 2>/dev/null || true
    rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts hosts h1..hN of a fleet, a few at a time.
start_fleet() { # DIR
    tools/simfleet init "$1"
    local i
    for i in $(seq "$n"); do
        printf 'h%02d\n' "$i"
    done | xargs -P 8 -I{} tools/simfleet start "$1" {} KEL_CLI_DELAY=0 KEL_PM_DELAY=0 >/dev/null
}

# Other work on the machine moves both times: the load is printed with them.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Starting 2 x $n simulated hosts..."
start_fleet "$top/role"
start_fleet "$top/least"

export ANSIBLE_HOME=$top/ansible-home ANSIBLE_SSH_CONTROL_PATH_DIR=$top/cp
export ANSIBLE_PIPELINING=true ANSIBLE_FORKS=$forks ANSIBLE_HOST_KEY_CHECKING=true
export ANSIBLE_SSH_ARGS='-o ControlMaster=auto -o ControlPersist=60s'
export ANSIBLE_ROLES_PATH=$roles

{
    echo "localhost ansible_connection=local ansible_python_interpreter='{{ ansible_playbook_python }}' ansible_remote_tmp=$top/local-tmp"
    tools/simfleet inventory "$top/role"
} >"$top/role.ini"
cat >"$top/play.yml" <<'EOF'
- hosts: simfleet
  gather_facts: false
  roles:
    - role: kelvarin_agent
EOF

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

echo "Role: ansible-playbook, $forks forks..."
start=$(now)
ansible-playbook -i "$top/role.ini" "$top/play.yml" -e "kelvarin_bundle=$bundle" \
    -e "kelvarin_log_dir=$top/logs" >"$top/role.out" 2>&1 || {
    tail -n 40 "$top/role.out" >&2
    echo "fleet-bench: the role failed" >&2
    exit 1
}
role_time=$(elapsed "$start")

# The least rollout, over the same kind of ssh connection.
least_dir=$(readlink -f "$top/least")
mkdir -p "$top/cp"
cat >"$top/ssh_config" <<EOF
Host *
    User root
    IdentityFile $least_dir/client_key
    IdentitiesOnly yes
    UserKnownHostsFile $least_dir/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    ControlMaster auto
    ControlPersist 60s
    ControlPath $top/cp/least-%p
EOF
tar -C "$bundle" -czf "$top/bundle.tar.gz" .
# One host: the bundle as a tar stream, --install, the folder removed.
rollout_one() { # HOST
    ssh -F "$top/ssh_config" -p "$(cat "$least_dir/$1/port")" 127.0.0.1 \
        'd=$(mktemp -d /var/tmp/kb.XXXXXX) && tar -C "$d" -xzf - && "$d/installer/install" --install; rc=$?; rm -rf "$d"; exit $rc' \
        <"$top/bundle.tar.gz" >"$top/least-$1.out" 2>&1
}
export -f rollout_one
export top least_dir

echo "Least rollout: tar over ssh and --install, $forks at a time..."
start=$(now)
failed=0
for i in $(seq "$n"); do printf 'h%02d\n' "$i"; done |
    xargs -P "$forks" -n 1 bash -c 'rollout_one "$1"' _ || failed=1
least_time=$(elapsed "$start")
((failed == 0)) || { echo "fleet-bench: the least rollout failed on some host" >&2; exit 1; }

printf 'load average (1, 5, 15 min): %s at the start, %s at the end\n' "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'role: %s\n' "$roles"
printf 'hosts: %d, %d at a time\n' "$n" "$forks"
printf 'role:          %6.1f s\n' "$role_time"
printf 'least rollout: %6.1f s\n' "$least_time"
awk -v r="$role_time" -v l="$least_time" 'BEGIN { printf "ratio:         %6.2f\n", r / l }'
